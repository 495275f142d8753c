// Test and benchmark helpers: a store instance wired to the real worker gate over in-memory
// SQLite, through a channel that copies every message and delivers it later, as
// posting between threads does.
import { createStoreSyncPort } from "../sync/worker-sync.ts";
import type { SyncPort } from "../sync/port.ts";
import type { DbWorker, DbWorkerInput, DbWorkerOutput } from "../worker/messages.ts";
import { createStoreWorkerGate } from "../worker/gate.ts";
import { createQuenli, type StoreConfig, type TablesMap } from "./quenli.ts";
import { createRandomBytes } from "../core/random.ts";
import { createSqliteDriver } from "../core/sqlite-driver.ts";
import type { CreateSqliteDriver } from "../core/sqlite.ts";
import { createConsole } from "../core/console.ts";
import { createTime, type Time } from "../core/time.ts";

let stores = 0;

// Silent: the worker's and the page's logging stay off, errors included.
const quiet = () => createConsole({}, new Proxy({} as Console, { get: () => () => undefined }));

export interface StoreFixture {
  /** Every message the instance posted, in order. */
  readonly sent: DbWorkerInput[];
  /** Every message the worker posted, in order. */
  readonly received: DbWorkerOutput[];
  /** Addresses the instance asked the page to load. */
  readonly reloads: string[];
  /** Posts straight to the worker, as another page's instance would. */
  readonly postAsOtherPage: (message: DbWorkerInput) => void;
  /** Keeps the worker's answers from the instance until the returned release is called. */
  readonly holdReplies: () => () => void;
}

const later = (run: () => void): void => void setTimeout(run, 0);

/**
 * `createSqliteDriver` stands in for the worker's driver, to make its operations fail; `time` is the worker's clock;
 * `sync` reaches a relay (by default none).
 */
export function storeWithWorker<S extends TablesMap>(
  tables: S,
  config: StoreConfig = {},
  worker: { readonly createSqliteDriver?: CreateSqliteDriver; readonly time?: Time; readonly sync?: SyncPort } = {},
) {
  const sent: DbWorkerInput[] = [];
  const received: DbWorkerOutput[] = [];
  const reloads: string[] = [];
  let held: (() => void)[] | null = null;
  const gate = createStoreWorkerGate({
    console: quiet(),
    createSqliteDriver: worker.createSqliteDriver ?? createSqliteDriver,
    randomBytes: createRandomBytes(),
    time: worker.time ?? createTime(),
    random: { next: Math.random },
    sync: worker.sync ?? createStoreSyncPort(),
  });
  const channel: DbWorker = {
    postMessage: (message) => {
      sent.push(message);
      const copy = structuredClone(message);
      later(() => gate.postMessage(copy));
    },
    onMessage: (callback) =>
      gate.onMessage((message) => {
        received.push(message);
        const copy = structuredClone(message);
        const deliver = () => callback(copy);
        if (held !== null) held.push(deliver);
        else later(deliver);
      }),
  };
  const quenli = createQuenli({
    console: quiet(),
    createDbWorker: () => channel,
    randomBytes: createRandomBytes(),
    reloadApp: (url) => void reloads.push(url),
    time: createTime(),
  })(tables, { name: `Test${++stores}`, transports: [], inMemory: true, ...config });
  const fixture: StoreFixture = {
    sent,
    received,
    reloads,
    postAsOtherPage: (message) => later(() => gate.postMessage(structuredClone(message))),
    holdReplies: () => {
      held ??= [];
      return () => {
        const queued = held ?? [];
        held = null;
        for (const deliver of queued) later(deliver);
      };
    },
  };
  return { quenli, ...fixture };
}

/** Resolves once `check` holds, looking after each turn of the event loop. */
export async function until(check: () => boolean, what = "the condition"): Promise<void> {
  const deadline = Date.now() + 5000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}

/**
 * Waits until the worker has answered everything posted so far: the worker
 * handles messages in order, so an export's answer comes after theirs.
 */
export async function settled(quenli: { readonly exportDatabase: () => Promise<Uint8Array> }): Promise<void> {
  // Writes and loads of the current run are posted in the microtasks queued before this one.
  await Promise.resolve();
  await quenli.exportDatabase();
}
