// Column types of the application tables and the values SQLite stores.

import { union } from "./composite.ts";
import { Null, Number, String, Uint8Array as Bytes } from "./kinds.ts";
import { brand, maxLength, minLength, UrlSafeString } from "./refinements.ts";
import type { InferType } from "./type.ts";

/** Required texts: 1 to 1000 UTF-16 units, not trimmed (a single blank passes). */
export const NonEmptyString1000 = minLength(1)(maxLength(1000)(String));
export type NonEmptyString1000 = InferType<typeof NonEmptyString1000>;

export const SqliteBoolean = union(0, 1);
export type SqliteBoolean = InferType<typeof SqliteBoolean>;
export const booleanToSqliteBoolean = (value: boolean): SqliteBoolean => (value ? 1 : 0);
/** A flag is true exactly when it equals 1; null and absent are false. */
export const sqliteBooleanToBoolean = (value: SqliteBoolean | null | undefined): boolean => value === 1;

export const SqliteValue = union(Null, String, Number, Bytes);
export type SqliteValue = InferType<typeof SqliteValue>;

/** The store's name: 1 to 64 URL-safe characters. */
export const SimpleName = brand("SimpleName", minLength(1)(maxLength(64)(UrlSafeString)));
export type SimpleName = InferType<typeof SimpleName>;
