// One row change as the store applies and syncs it, and the schema it applies to.

import { SqliteValue } from "./columns.ts";
import { array, nullOr, object, optional, record, set } from "./composite.ts";
import { Id, OwnerId } from "./id.ts";
import { Boolean, String } from "./kinds.ts";
import { brand } from "./refinements.ts";
import { err, ok } from "./result.ts";
import type { InferType, TypeErrorRecord } from "./type.ts";

/** Columns the store manages itself; a change may not write them. */
export const systemColumns = ["createdAt", "updatedAt", "isDeleted", "ownerId", "id"] as const;
export type SystemColumn = (typeof systemColumns)[number];

/**
 * The timestamp (as upper-case hex) of the change that wrote a row's
 * `createdAt`. Rows inserted in one batch share the millisecond of `createdAt`;
 * this orders them as they were written, the same on every device, since each
 * device derives it from the synced timestamp. It is never synced itself and
 * stays null in local-only tables.
 */
export const createdTimestampColumn = "createdTimestamp";

export interface ValidDbChangeValuesError extends TypeErrorRecord<"ValidDbChangeValues"> {
  readonly value: Readonly<Record<string, SqliteValue>>;
  readonly invalidColumns: ReadonlyArray<SystemColumn>;
}

export const ValidDbChangeValues = brand("ValidDbChangeValues", record(String, SqliteValue), (value) => {
  const invalidColumns = systemColumns.filter((column) => Object.hasOwn(value, column));
  return invalidColumns.length === 0
    ? ok(value)
    : err<ValidDbChangeValuesError>({ type: "ValidDbChangeValues", value, invalidColumns });
});
export type ValidDbChangeValues = InferType<typeof ValidDbChangeValues>;

export const DbChange = object({
  table: String,
  id: Id,
  values: ValidDbChangeValues,
  isInsert: Boolean,
  isDelete: nullOr(Boolean),
  // The owner to write to, when it is not the application's own.
  ownerId: optional(OwnerId),
});
export type DbChange = InferType<typeof DbChange>;

export const DbIndex = object({ name: String, sql: String });
export type DbIndex = InferType<typeof DbIndex>;

/** Table name to its column names (neither `id` nor the system columns), and the indexes. */
export const DbSchema = object({ tables: record(String, set(String)), indexes: array(DbIndex) });
export type DbSchema = InferType<typeof DbSchema>;
