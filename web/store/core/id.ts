// Row ids: 22 characters of unpadded base64url, the text form of 16 random bytes.

import { decodeBase64Url, encodeBase64Url, isBase64Url } from "./base64url.ts";
import { String, Uint8Array as Bytes, type KindError } from "./kinds.ts";
import { createRandomBytes, type RandomBytes } from "./random.ts";
import { brand, length } from "./refinements.ts";
import { err, ok, type Result } from "./result.ts";
import { createType, type Brand, type InferType, type Type, type TypeErrorRecord } from "./type.ts";

export interface IdError extends TypeErrorRecord<"Id"> {
  readonly value: string;
}

// 22 characters carry 132 bits for 128, so the last one must have its low four
// bits zero: "A", "Q", "g" or "w". The base64url check covers that.
const isIdText = (value: string): boolean => value.length === 22 && isBase64Url(value);

export const Id = brand("Id", String, (value): Result<string, IdError> =>
  isIdText(value) ? ok(value) : err({ type: "Id", value }),
);
export type Id = InferType<typeof Id>;

export const IdBytes = length(16)(Bytes);
export type IdBytes = InferType<typeof IdBytes>;

const defaultRandomBytes = createRandomBytes();

/** A new random id; always a valid `Id`. */
export const createId = (randomBytes: RandomBytes = defaultRandomBytes): Id =>
  encodeBase64Url(randomBytes.create(16)) as Id;

export const idToIdBytes = (id: Id): IdBytes => decodeBase64Url(id) as IdBytes;
export const idBytesToId = (bytes: IdBytes): Id => encodeBase64Url(bytes) as Id;

export interface TableIdError<Table extends string = string> extends TypeErrorRecord<"TableId"> {
  readonly value: string;
  readonly table: Table;
}

export type TableId<Table extends string> = Id & Brand<Table>;

export type TableIdType<Table extends string> = Type<
  "Id",
  TableId<Table>,
  string,
  TableIdError<Table>,
  string,
  KindError<"String">
> & { readonly table: Table };

/** The id type of one table; ids of different tables are different types. */
export const tableIdType = <Table extends string>(table: Table): TableIdType<Table> => {
  const fromParent = (value: string): Result<TableId<Table>, TableIdError<Table>> =>
    isIdText(value) ? ok(value as TableId<Table>) : err({ type: "TableId", value, table });
  const fromUnknown = (value: unknown) => (typeof value === "string" ? fromParent(value) : String.fromUnknown(value));
  return createType<"Id", TableId<Table>, string, TableIdError<Table>, string, KindError<"String">, { readonly table: Table }>(
    "Id",
    fromUnknown as (value: unknown) => Result<TableId<Table>, TableIdError<Table> | KindError<"String">>,
    fromParent,
    { table },
  );
};

/** The id of the owner whose row it is. */
export const OwnerId = brand("OwnerId", Id);
export type OwnerId = InferType<typeof OwnerId>;
