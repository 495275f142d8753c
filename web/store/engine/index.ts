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
