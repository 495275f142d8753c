// The store engine's public pieces. Each module adds its own lines.
export * from "./result.ts";
export * from "./type.ts";
export * from "./kinds.ts";
export * from "./refinements.ts";
export * from "./composite.ts";
export { formatError, formatValue } from "./format.ts";
export { decodeMsgpack, encodedSize, encodeMsgpack } from "./msgpack.ts";
export { decodeBase64Url, encodeBase64Url, isBase64Url } from "./base64url.ts";
export { maxMutationSize } from "./limits.ts";
export * from "./random.ts";
export * from "./id.ts";
export * from "./columns.ts";
export * from "./rows.ts";
export * from "./changes.ts";
export * from "./errors.ts";
export * from "./assert.ts";
export * from "./equal.ts";
export * from "./time.ts";
export * from "./console.ts";
export * from "./cache.ts";
export * from "./callbacks.ts";
export * from "./observable.ts";
export * from "./sql.ts";
export * from "./sqlite.ts";
export * from "./schema.ts";
export * from "./store-tables.ts";
// The page's typed `Query` comes from query.ts; the worker's is the same text.
export type {
  DbWorker,
  DbWorkerConfig,
  DbWorkerError,
  DbWorkerInput,
  DbWorkerInputType,
  DbWorkerOutput,
  DbWorkerOutputType,
  QueryKeyError,
  QueryPatch,
  QueryPatches,
  StoreResetError,
} from "./db-worker-messages.ts";
export * from "./query-key.ts";
export * from "./db-worker-channel.ts";
export * from "./locks-fallback.ts";
export * from "./query.ts";
export * from "./quenli.ts";
export * from "./react.tsx";
