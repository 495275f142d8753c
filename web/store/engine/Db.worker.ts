// The store worker: every message from its page goes to the gate, and
// everything the store emits goes back to that page.
import { createStoreSyncPort } from "../sync/store-sync.ts";
import { createConsole } from "./console.ts";
import type { DbWorkerInput } from "./db-worker-messages.ts";
import { createStoreWorkerGate, retryOpening } from "./db-worker.ts";
import { createRandomBytes } from "./random.ts";
import { createSqliteDriver } from "./sqlite-driver.ts";
import { createTime } from "./time.ts";

// The previous worker's handles go when its page has gone, a moment after its lock.
const openingDelays = [50, 100, 200, 400, 800, 1600, 3200];
const isHandleBusy = (thrown: unknown): boolean =>
  thrown instanceof DOMException ? thrown.name === "NoModificationAllowedError" || thrown.name === "InvalidStateError" : /access handle/i.test(String(thrown));

const gate = createStoreWorkerGate({
  console: createConsole(),
  createSqliteDriver: retryOpening(createSqliteDriver, { delays: openingDelays, isBusy: isHandleBusy }),
  randomBytes: createRandomBytes(),
  time: createTime(),
  random: { next: Math.random },
  sync: createStoreSyncPort(),
});

self.onmessage = (event: MessageEvent<DbWorkerInput>) => gate.postMessage(event.data);
gate.onMessage((message) => self.postMessage(message));
