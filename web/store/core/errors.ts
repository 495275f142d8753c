// The store's own error records, and the form in which anything thrown crosses
// between the worker and the page.

export type { ValidDbChangeValuesError } from "./changes.ts";
export type { ValidMutationSizeError } from "./rows.ts";

export interface TransferableError {
  readonly type: "TransferableError";
  readonly error: unknown;
}

export interface SqliteError {
  readonly type: "SqliteError";
  readonly error: TransferableError;
  /** Present when the rollback after the failure failed too. */
  readonly rollbackError?: TransferableError;
}

const unserializable = "[Unserializable Object]";

const isError = (value: unknown): value is Error =>
  value instanceof Error || Object.prototype.toString.call(value) === "[object Error]";

const plainText = (value: unknown): string => {
  try {
    return globalThis.String(value);
  } catch {
    return unserializable;
  }
};

const copy = (value: unknown): unknown => {
  try {
    return structuredClone(value);
  } catch {
    return plainText(value);
  }
};

// An exception as a plain record: its own properties (message, stack, cause and
// any others) with nested exceptions converted alike and functions dropped. The
// name and message are read even when inherited, as for a DOMException, whose
// name ("QuotaExceededError", ...) is what a caller acts on.
const errorRecord = (error: Error, seen: Set<unknown>): Record<string, unknown> => {
  seen.add(error);
  const out: Record<string, unknown> = {};
  const add = (key: string, value: unknown): void => {
    if (typeof value === "function") return;
    const converted = isError(value) ? (seen.has(value) ? plainText(value) : errorRecord(value, seen)) : copy(value);
    Object.defineProperty(out, key, { value: converted, enumerable: true, writable: true, configurable: true });
  };
  for (const key of ["name", "message"]) add(key, safeGet(error, key));
  for (const key of Object.getOwnPropertyNames(error)) add(key, safeGet(error, key));
  return out;
};

const safeGet = (target: object, key: string): unknown => {
  try {
    return (target as Record<string, unknown>)[key];
  } catch (thrown) {
    return plainText(thrown);
  }
};

/** Anything thrown, in a form that survives posting between threads. */
export const createTransferableError = (thrown: unknown): TransferableError => ({
  type: "TransferableError",
  error: isError(thrown) ? errorRecord(thrown, new Set()) : copy(thrown),
});
