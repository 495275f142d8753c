// One change as it travels to the relay: a record of the change with typed
// column values, padded to its PADME length and sealed with the owner's key.
// Typed values keep common texts (ids, dates, JSON, base64url) short; reading
// a value gives back exactly the value that was written.

import { decodeBase64Url, encodeBase64Url, isBase64Url } from "../core/base64url.ts";
import { DbChange } from "../core/changes.ts";
import type { SqliteValue } from "../core/columns.ts";
import type { ProtocolInvalidDataError, ProtocolTimestampMismatchError } from "./errors.ts";
import { Id, idToIdBytes, idBytesToId, type IdBytes } from "../core/id.ts";
import { decodeMsgpack, encodeMsgpack } from "../core/msgpack.ts";
import { isDateIso } from "../core/refinements.ts";
import { err, ok, type Result } from "../core/result.ts";
import type { EncryptionKey, SymmetricCrypto, SymmetricCryptoDecryptError } from "./crypto.ts";
import { padmePadding } from "./crypto.ts";
import {
  createBuffer,
  decodeString,
  decodeVarint,
  encodeString,
  encodeVarint,
  nonceLength,
  protocolVersion,
  ProtocolDecodeError,
  type Buffer,
  type CrdtMessage,
} from "./protocol.ts";
import { bytesToTimestamp, compareBytes, timestampBytesLength, timestampToBytes, type Timestamp } from "./timestamp.ts";

export const ProtocolValueType = {
  String: 20,
  Number: 21,
  Null: 22,
  Bytes: 23,
  NonNegativeInt: 30,
  EmptyString: 31,
  Base64Url: 32,
  Id: 33,
  Json: 34,
  DateIsoWithNonNegativeTime: 35,
  DateIsoWithNegativeTime: 36,
} as const;

const smallIntegerLimit = 20;

const fail = (cause: string): never => {
  throw new ProtocolDecodeError(cause);
};

const compactJson = (value: unknown): string | undefined => JSON.stringify(value);

/**
 * Whether a text can travel as MessagePack of its parsed JSON. Only texts that
 * come back unchanged qualify: the receiving decoder refuses a "__proto__" key,
 * and long strings with a lone surrogate are re-encoded as U+FFFD.
 */
const jsonBytes = (text: string): Uint8Array | null => {
  try {
    const parsed: unknown = JSON.parse(text);
    if (compactJson(parsed) !== text) return null;
    const bytes = encodeMsgpack(parsed);
    return compactJson(decodeMsgpack(bytes)) === text ? bytes : null;
  } catch {
    return null;
  }
};

export const encodeValue = (buffer: Buffer, value: SqliteValue): void => {
  const tag = (t: number) => buffer.extend(encodeVarint(t));
  const withLength = (bytes: Uint8Array) => {
    buffer.extend(encodeVarint(bytes.length));
    buffer.extend(bytes);
  };
  if (value === null) return tag(ProtocolValueType.Null);
  if (typeof value === "number") {
    if (Number.isSafeInteger(value) && value >= 0) {
      if (value < smallIntegerLimit) return tag(value);
      tag(ProtocolValueType.NonNegativeInt);
      return buffer.extend(encodeVarint(value));
    }
    tag(ProtocolValueType.Number);
    return buffer.extend(encodeMsgpack(value));
  }
  if (typeof value !== "string") {
    tag(ProtocolValueType.Bytes);
    return withLength(value);
  }
  if (value === "") return tag(ProtocolValueType.EmptyString);
  if (isDateIso(value)) {
    const millis = Date.parse(value);
    if (millis >= 0) {
      tag(ProtocolValueType.DateIsoWithNonNegativeTime);
      return buffer.extend(encodeVarint(millis));
    }
    tag(ProtocolValueType.DateIsoWithNegativeTime);
    return buffer.extend(encodeMsgpack(millis));
  }
  if (Id.is(value)) {
    tag(ProtocolValueType.Id);
    return buffer.extend(idToIdBytes(value));
  }
  const json = jsonBytes(value);
  if (json !== null) {
    tag(ProtocolValueType.Json);
    return withLength(json);
  }
  if (isBase64Url(value)) {
    tag(ProtocolValueType.Base64Url);
    return withLength(decodeBase64Url(value)!);
  }
  tag(ProtocolValueType.String);
  encodeString(buffer, value);
};

// Bytes of a MessagePack number by its first byte; other forms are not numbers.
const msgpackNumberLength = (first: number): number | null => {
  if (first <= 0x7f || first >= 0xe0) return 1;
  switch (first) {
    case 0xcc:
    case 0xd0:
      return 2;
    case 0xcd:
    case 0xd1:
      return 3;
    case 0xca:
    case 0xce:
    case 0xd2:
      return 5;
    case 0xcb:
    case 0xcf:
    case 0xd3:
      return 9;
    default:
      return null;
  }
};

const decodeMsgpackNumber = (buffer: Buffer): number => {
  const first = buffer.shift();
  const length = msgpackNumberLength(first);
  if (length === null) return fail("Number");
  const bytes = new Uint8Array(length);
  bytes[0] = first;
  bytes.set(buffer.shiftN(length - 1), 1);
  const value = decodeMsgpack(bytes);
  return typeof value === "number" ? value : fail("Number");
};

const millisToDateIso = (millis: number): string => {
  const text = Number.isSafeInteger(millis) && Math.abs(millis) <= 8.64e15 ? new Date(millis).toISOString() : "";
  return isDateIso(text) ? text : fail("DateIso");
};

export const decodeValue = (buffer: Buffer): SqliteValue => {
  const tag = decodeVarint(buffer);
  if (tag < smallIntegerLimit) return tag;
  switch (tag) {
    case ProtocolValueType.String:
      return decodeString(buffer);
    case ProtocolValueType.Number:
      return decodeMsgpackNumber(buffer);
    case ProtocolValueType.Null:
      return null;
    case ProtocolValueType.Bytes:
      return buffer.shiftN(decodeVarint(buffer)).slice();
    case ProtocolValueType.NonNegativeInt:
      return decodeVarint(buffer);
    case ProtocolValueType.EmptyString:
      return "";
    case ProtocolValueType.Base64Url:
      return encodeBase64Url(buffer.shiftN(decodeVarint(buffer)));
    case ProtocolValueType.Id:
      return idBytesToId(buffer.shiftN(16) as IdBytes);
    case ProtocolValueType.Json: {
      const bytes = buffer.shiftN(decodeVarint(buffer));
      let text: string | undefined;
      try {
        text = compactJson(decodeMsgpack(bytes));
      } catch {
        return fail("Json");
      }
      return text ?? fail("Json");
    }
    case ProtocolValueType.DateIsoWithNonNegativeTime:
      return millisToDateIso(decodeVarint(buffer));
    case ProtocolValueType.DateIsoWithNegativeTime: {
      const millis = decodeMsgpackNumber(buffer);
      return millis < 0 ? millisToDateIso(millis) : fail("DateIso");
    }
    default:
      return fail("invalid ProtocolValueType");
  }
};

// ---------------------------------------------------------------------------
// Change records

const flagIsInsert = 1;
const flagHasDelete = 2;
const flagIsDelete = 4;

/** The plaintext of a change, padded; exported for the shared vectors. */
export const encodeChangeRecord = (timestamp: Timestamp, change: DbChange): Uint8Array => {
  const buffer = createBuffer();
  buffer.extend(encodeVarint(protocolVersion));
  buffer.extend(timestampToBytes(timestamp));
  buffer.extend([
    (change.isInsert ? flagIsInsert : 0) |
      (change.isDelete !== null ? flagHasDelete : 0) |
      (change.isDelete === true ? flagIsDelete : 0),
  ]);
  encodeString(buffer, change.table);
  buffer.extend(idToIdBytes(change.id));
  const entries = Object.entries(change.values);
  buffer.extend(encodeVarint(entries.length));
  for (const [column, value] of entries) {
    encodeString(buffer, column);
    encodeValue(buffer, value);
  }
  buffer.extend(padmePadding(buffer.getLength()));
  return buffer.unwrap().slice();
};

export interface SymmetricCryptoDep {
  readonly symmetricCrypto: SymmetricCrypto;
}

/** Nonce, ciphertext length and ciphertext: the `EncryptedDbChange` bytes. */
export const encryptDbChange =
  (deps: SymmetricCryptoDep) =>
  (message: { readonly timestamp: Timestamp; readonly change: DbChange }, key: EncryptionKey): Uint8Array => {
    const { nonce, ciphertext } = deps.symmetricCrypto.encrypt(encodeChangeRecord(message.timestamp, message.change), key);
    const buffer = createBuffer();
    buffer.extend(nonce);
    buffer.extend(encodeVarint(ciphertext.length));
    buffer.extend(ciphertext);
    return buffer.unwrap().slice();
  };

export type DecryptDbChangeError =
  | SymmetricCryptoDecryptError
  | ProtocolTimestampMismatchError
  | ProtocolInvalidDataError;

const setValue = (values: Record<string, SqliteValue>, column: string, value: SqliteValue) => {
  // An own property even for "__proto__", which assignment would turn into a prototype.
  Object.defineProperty(values, column, { value, enumerable: true, writable: true, configurable: true });
};

const readChangeRecord = (
  plaintext: Uint8Array,
  expected: Timestamp,
): Result<DbChange, ProtocolTimestampMismatchError | { readonly cause: unknown }> => {
  const buffer = createBuffer(plaintext);
  decodeVarint(buffer);
  const inner = buffer.shiftN(timestampBytesLength);
  if (compareBytes(inner, timestampToBytes(expected)) !== 0)
    return err({ type: "ProtocolTimestampMismatchError", expected, timestamp: bytesToTimestamp(inner.slice()) });
  const flags = buffer.shift();
  const table = decodeString(buffer);
  const id = idBytesToId(buffer.shiftN(16) as IdBytes);
  const count = decodeVarint(buffer);
  const values: Record<string, SqliteValue> = {};
  for (let i = 0; i < count; i++) {
    const column = decodeString(buffer);
    setValue(values, column, decodeValue(buffer));
  }
  const change = DbChange.fromUnknown({
    table,
    id,
    values,
    isInsert: (flags & flagIsInsert) !== 0,
    isDelete: (flags & flagHasDelete) !== 0 ? (flags & flagIsDelete) !== 0 : null,
  });
  return change.ok ? change : err({ cause: change.error });
};

export const decryptDbChange =
  (deps: SymmetricCryptoDep) =>
  (message: CrdtMessage, key: EncryptionKey): Result<DbChange, DecryptDbChangeError> => {
    const invalid = (error: unknown): Result<never, ProtocolInvalidDataError> =>
      err({ type: "ProtocolInvalidDataError", data: message.change, error });
    try {
      const buffer = createBuffer(message.change);
      const nonce = buffer.shiftN(nonceLength).slice();
      const ciphertext = buffer.shiftN(decodeVarint(buffer)).slice();
      const plaintext = deps.symmetricCrypto.decrypt(ciphertext, key, nonce);
      if (!plaintext.ok) return plaintext;
      const change = readChangeRecord(plaintext.value, message.timestamp);
      if (change.ok) return change;
      return "type" in change.error ? err(change.error) : invalid(change.error.cause);
    } catch (error) {
      return invalid(error);
    }
  };
