// The store's foundation as the rest of the interface uses it: results, value
// types and refinements, ids, rows and changes, and the SQLite layer.
export * from "./result.ts";
export * from "./type.ts";
export * from "./kinds.ts";
export * from "./refinements.ts";
export * from "./composite.ts";
export { formatError, formatValue } from "./format.ts";
export * from "./id.ts";
export * from "./columns.ts";
export * from "./rows.ts";
export * from "./changes.ts";
export * from "./errors.ts";
export * from "./random.ts";
export * from "./time.ts";
export * from "./console.ts";
export * from "./sql.ts";
export * from "./sqlite.ts";
export * from "./schema.ts";
