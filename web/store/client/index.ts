// The page's store: the instance, its queries, the worker channel and the
// React bindings. Everything React lives behind this index.
export * from "./quenli.ts";
export * from "./query.ts";
export { createDbWorker, defaultStoreName } from "./worker-channel.ts";
export { installLocksFallback } from "./locks-fallback.ts";
export { writeMarkOf, writeMarkQuery, writtenRowIds, writtenRowsQuery } from "./written-rows.ts";
export * from "./react.tsx";
export { isClockWrong, type ChangesRefusal, type RelayReach, type SyncStatus } from "../sync/sync-status.ts";
