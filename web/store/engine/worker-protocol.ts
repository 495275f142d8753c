// The page's names for the store worker's messages.
export type { DbWorker, DbWorkerConfig, DbWorkerInput, DbWorkerOutput, Query, QueryPatch, QueryPatches } from "./db-worker-messages.ts";
export { createQueryKey } from "./query-key.ts";
export type { SyncOwner, Transport } from "../sync/transport.ts";
