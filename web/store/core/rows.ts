// The row types that writes are validated against, derived once per table and
// kind from the table's column types, each wrapped in the mutation size check.

import { SqliteBoolean } from "./columns.ts";
import {
  isNullableUnion,
  object,
  optional,
  type ObjectType,
  type OptionalType,
  type Props,
} from "./composite.ts";
import type { TableIdType } from "./id.ts";
import { maxMutationSize } from "./limits.ts";
import { encodedSize } from "./msgpack.ts";
import { brand, type BrandType } from "./refinements.ts";
import { err, ok } from "./result.ts";
import type { AnyType, InferErrors, InferType, TypeErrorRecord } from "./type.ts";

/** A table's column types; `id` is the table's id type. */
export type TableColumns = { readonly id: TableIdType<string> } & Props;

export interface ValidMutationSizeError extends TypeErrorRecord<"ValidMutationSize"> {
  readonly value: unknown;
}

export type ValidMutationSizeType<P extends AnyType> = BrandType<
  P,
  "ValidMutationSize",
  ValidMutationSizeError,
  InferErrors<P>
>;

/** Passes a row whose MessagePack encoding is at most `maxMutationSize` bytes; checked after the row itself. */
export const validMutationSize = <P extends AnyType>(row: P): ValidMutationSizeType<P> =>
  brand("ValidMutationSize", row, (value: InferType<P>) =>
    encodedSize(value) <= maxMutationSize ? ok(value) : err<ValidMutationSizeError>({ type: "ValidMutationSize", value }),
  );

type NullableKeys<T extends Props> = {
  [K in keyof T]: T[K] extends { readonly name: "Union" } ? (null extends InferType<T[K]> ? K : never) : never;
}[keyof T];
type Columns<T extends Props> = Omit<T, "id">;
type IsDeleted = { readonly isDeleted: OptionalType<typeof SqliteBoolean> };

export type InsertProps<T extends TableColumns> = {
  [K in keyof Columns<T>]: K extends NullableKeys<T> ? OptionalType<T[K]> : T[K];
};
export type UpdateProps<T extends TableColumns> = { readonly id: T["id"] } & {
  [K in keyof Columns<T>]: OptionalType<T[K]>;
} & IsDeleted;
export type UpsertProps<T extends TableColumns> = { readonly id: T["id"] } & InsertProps<T> & IsDeleted;

export type InsertableType<T extends TableColumns> = ValidMutationSizeType<ObjectType<InsertProps<T>>>;
export type UpdateableType<T extends TableColumns> = ValidMutationSizeType<ObjectType<UpdateProps<T>>>;
export type UpsertableType<T extends TableColumns> = ValidMutationSizeType<ObjectType<UpsertProps<T>>>;

export type Insertable<T extends TableColumns> = InferType<InsertableType<T>>;
export type Updateable<T extends TableColumns> = InferType<UpdateableType<T>>;
export type Upsertable<T extends TableColumns> = InferType<UpsertableType<T>>;

const nullableOptional = (columns: TableColumns): Record<string, AnyType> => {
  const out: Record<string, AnyType> = {};
  for (const [key, type] of Object.entries(columns)) {
    if (key !== "id") out[key] = isNullableUnion(type) ? optional(type) : type;
  }
  return out;
};

const builders = {
  insert: (columns: TableColumns) => object(nullableOptional(columns)),
  update: (columns: TableColumns) => {
    const props: Record<string, AnyType> = { id: columns.id };
    for (const [key, type] of Object.entries(columns)) if (key !== "id") props[key] = optional(type);
    props.isDeleted = optional(SqliteBoolean);
    return object(props);
  },
  upsert: (columns: TableColumns) =>
    object({ id: columns.id, ...nullableOptional(columns), isDeleted: optional(SqliteBoolean) }),
};

type RowKind = keyof typeof builders;
const cache = new WeakMap<TableColumns, Partial<Record<RowKind, AnyType>>>();

const rowType = (columns: TableColumns, kind: RowKind): AnyType => {
  let types = cache.get(columns);
  if (types === undefined) cache.set(columns, (types = {}));
  return (types[kind] ??= validMutationSize(builders[kind](columns)));
};

/** Insert: every column but `id`; nullable ones may be absent; nothing else allowed. */
export const insertableType = <T extends TableColumns>(columns: T): InsertableType<T> =>
  rowType(columns, "insert") as InsertableType<T>;

/** Update: `id` required; every other column and `isDeleted` optional. */
export const updateableType = <T extends TableColumns>(columns: T): UpdateableType<T> =>
  rowType(columns, "update") as UpdateableType<T>;

/** Upsert: `id` and the non-nullable columns required; nullable ones and `isDeleted` optional. */
export const upsertableType = <T extends TableColumns>(columns: T): UpsertableType<T> =>
  rowType(columns, "upsert") as UpsertableType<T>;
