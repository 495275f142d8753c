// The store worker's gate: every message from its page goes to it, and
// everything the store emits goes back to that page.
import { createStoreSyncPort } from "../sync/worker-sync.ts";
import { createRelaySync } from "../sync/sync.ts";
import { globalTimers } from "../sync/retry.ts";
import type { WebSocketLike } from "../sync/websocket.ts";
import { createConsole } from "../core/console.ts";
import { createStoreWorkerGate } from "./gate.ts";
import { preparedDrivers } from "./prepared-driver.ts";
import { retryOpening } from "./start.ts";
import { createRandomBytes } from "../core/random.ts";
import { createSqliteDriver } from "../core/sqlite-driver.ts";
import { createTime } from "../core/time.ts";

// The previous worker's handles go when its page has gone, a moment after its lock.
const openingDelays = [50, 100, 200, 400, 800, 1600, 3200];
const isHandleBusy = (thrown: unknown): boolean =>
  thrown instanceof DOMException ? thrown.name === "NoModificationAllowedError" || thrown.name === "InvalidStateError" : /access handle/i.test(String(thrown));

const drivers = preparedDrivers(retryOpening(createSqliteDriver, { delays: openingDelays, isBusy: isHandleBusy }));

/** Opens the named store's file ahead of the page's "init". */
export const prepareStore = drivers.prepare;

export const gate = createStoreWorkerGate({
  console: createConsole(),
  createSqliteDriver: drivers.create,
  randomBytes: createRandomBytes(),
  time: createTime(),
  random: { next: Math.random },
  sync: createStoreSyncPort(
    createRelaySync({
      createSocket: (url, protocols) => new WebSocket(url, protocols) as unknown as WebSocketLike,
      timers: globalTimers,
      onOnline: (listener) => {
        self.addEventListener("online", listener);
        return () => self.removeEventListener("online", listener);
      },
    }),
  ),
});

gate.onMessage((message) => self.postMessage(message));
