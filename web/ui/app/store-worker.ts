// The store's worker channel, opened by the entry before the rest of the
// interface has loaded: the worker, SQLite and the database start while the
// interface's script is still on its way.
import { createDbWorker, defaultStoreName } from "../../store/client/worker-channel.ts";

type DbWorker = ReturnType<typeof createDbWorker>;

let reached = () => {};
/** Settles once the store worker this page started runs and has asked for its files, or another page's has answered. */
export const storeWorkerReached = new Promise<void>((resolve) => (reached = resolve));

let opened: DbWorker | null = createDbWorker(defaultStoreName, () => reached());

/** The channel opened at start for the default store, once; any other asks for a new one. */
export function takeDbWorker(name: string): DbWorker {
  if (name !== defaultStoreName || opened === null) return createDbWorker(name);
  const channel = opened;
  opened = null;
  return channel;
}
