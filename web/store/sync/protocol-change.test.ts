import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import type { SqliteValue } from "../core/columns.ts";
import type { DbChange } from "../core/changes.ts";
import type { Id } from "../core/id.ts";
import { createSymmetricCrypto } from "./crypto.ts";
import { createBuffer, ProtocolDecodeError } from "./protocol.ts";
import { decodeValue, decryptDbChange, encodeChangeRecord, encodeValue, encryptDbChange } from "./protocol-change.ts";
import { bytesToTimestamp, createTimestamp, type Millis } from "./timestamp.ts";
import { syncVectors, type TypedValueInput } from "./vectors.fixture.ts";

const valueOf = (input: TypedValueInput): SqliteValue =>
  input.kind === "bytes" ? hexToBytes(input.value) : input.value;

const encoded = (value: SqliteValue) => {
  const buffer = createBuffer();
  encodeValue(buffer, value);
  return buffer.unwrap().slice();
};

const decoded = (bytes: Uint8Array) => decodeValue(createBuffer(bytes));

const fixedNonce = (nonce: Uint8Array) => ({
  symmetricCrypto: createSymmetricCrypto({ randomBytes: { create: () => nonce.slice() } }),
});
const crypto = { symmetricCrypto: createSymmetricCrypto({ randomBytes: { create: (n) => globalThis.crypto.getRandomValues(new Uint8Array(n)) } }) };

describe("typed values", () => {
  test.each(syncVectors.typedValue)("$name", ({ input, expected }) => {
    const bytes = encoded(valueOf(input));
    expect(bytesToHex(bytes)).toBe(expected.bytes);
    expect(decoded(bytes)).toEqual(valueOf(input));
  });

  test.each(syncVectors.typedValueMalformed)("malformed: $name", ({ input, expected }) => {
    expect(() => decoded(hexToBytes(input.bytes))).toThrow(new ProtocolDecodeError(expected.error));
  });

  // Tag 34 only where the text comes back exactly; the others fall back to strings.
  test.each([
    ['{"__proto__":1}', 20],
    ['"\\ud800' + "x".repeat(60) + '"', 20],
    ['"\\ud800x"', 34],
    ["1e21", 32], // not compact JSON, so base64url
    ["1e+21", 34],
    ["-0", 20],
    ["true", 34],
    ["[]", 34],
    ['{"a":1,"a":2}', 20],
  ])("%s travels with tag %i", (text, tag) => {
    const bytes = encoded(text);
    expect(bytes[0]).toBe(tag);
    expect(decoded(bytes)).toBe(text);
  });

  test("every value reads back as written", () => {
    const value = fc.oneof(
      fc.string({ unit: "binary" }),
      fc.json(),
      fc.date({ min: new Date(-8.64e15), max: new Date(8.64e15), noInvalidDate: true }).map((d) => d.toISOString()),
      fc.uint8Array({ minLength: 16, maxLength: 16 }).map((b) => bytesToHex(b)),
      fc.double(),
      fc.maxSafeInteger(),
      fc.constant(null),
      fc.uint8Array(),
    );
    fc.assert(
      fc.property(value, (v) => {
        expect(decoded(encoded(v))).toEqual(Object.is(v, -0) ? 0 : v);
      }),
    );
  });
});

describe("change records", () => {
  const changeOf = (input: (typeof syncVectors.changeRecord)[number]["input"]): DbChange => ({
    table: input.table,
    id: input.id as Id,
    values: Object.fromEntries(input.values.map((v) => [v.column, valueOf(v)])) as DbChange["values"],
    isInsert: input.isInsert,
    isDelete: input.isDelete,
  });

  test.each(syncVectors.changeRecord)("$name", ({ input, expected }) => {
    const timestamp = bytesToTimestamp(hexToBytes(input.timestamp));
    const change = changeOf(input);
    expect(bytesToHex(encodeChangeRecord(timestamp, change))).toBe(expected.record);
    const key = hexToBytes(input.key);
    const sealed = encryptDbChange(fixedNonce(hexToBytes(input.nonce)))({ timestamp, change }, key);
    expect(bytesToHex(sealed)).toBe(expected.encrypted);
    expect(decryptDbChange(crypto)({ timestamp, change: hexToBytes(expected.encrypted) }, key)).toEqual({ ok: true, value: change });
  });

  const key = new Uint8Array(32).fill(9);
  const timestamp = createTimestamp({ millis: 1_700_000_000_000 as Millis });
  const change: DbChange = { table: "recipe", id: "AAECAwQFBgcICQoLDA0ODw" as Id, values: { title: "Soup" } as unknown as DbChange["values"], isInsert: true, isDelete: null };
  const sealed = encryptDbChange(crypto)({ timestamp, change }, key);

  test("a change under another timestamp is refused although it decrypts", () => {
    const other = createTimestamp({ millis: 1_700_000_000_001 as Millis });
    expect(decryptDbChange(crypto)({ timestamp: other, change: sealed }, key)).toEqual({
      ok: false,
      error: { type: "ProtocolTimestampMismatchError", expected: other, timestamp },
    });
  });

  test.each([
    ["a flipped bit", () => sealed.map((b, i) => (i === sealed.length - 1 ? b ^ 1 : b)), "SymmetricCryptoDecryptError"],
    ["another key", () => sealed, "SymmetricCryptoDecryptError", new Uint8Array(32)],
    ["short data", () => sealed.subarray(0, 30), "ProtocolInvalidDataError"],
  ] as const)("%s fails with %s", (_name, bytes, type, otherKey?: Uint8Array) => {
    const result = decryptDbChange(crypto)({ timestamp, change: bytes() }, otherKey ?? key);
    expect(result).toMatchObject({ ok: false, error: { type } });
  });

  test("a record with a system column is invalid data", () => {
    const bad = encryptDbChange(crypto)({ timestamp, change: { ...change, values: { id: "x" } as unknown as DbChange["values"] } }, key);
    expect(decryptDbChange(crypto)({ timestamp, change: bad }, key)).toMatchObject({
      ok: false,
      error: { type: "ProtocolInvalidDataError", data: bad },
    });
  });

  test("a __proto__ column stays an own value", () => {
    const values = JSON.parse('{"__proto__":"x"}') as DbChange["values"];
    const withProto = encryptDbChange(crypto)({ timestamp, change: { ...change, values } }, key);
    const result = decryptDbChange(crypto)({ timestamp, change: withProto }, key);
    expect(result.ok && Object.getPrototypeOf(result.value.values)).toBe(Object.prototype);
    expect(result.ok && Object.entries(result.value.values)).toEqual([["__proto__", "x"]]);
  });
});
