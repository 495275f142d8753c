import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { decodeMsgpack, encodedSize, encodeMsgpack } from "./msgpack.ts";

const hex = (bytes: Uint8Array): string => Buffer.from(bytes).toString("hex");

describe("the shared MessagePack form", () => {
  // Peers decode these bytes, so the exact form of every number matters.
  test.each<[string, unknown, string]>([
    ["small integers are one byte", 7, "07"],
    ["128 takes uint8", 128, "cc80"],
    ["the largest 32-bit unsigned integer is uint32", 2 ** 32 - 1, "ceffffffff"],
    ["an integer beyond 32 bits is a 64-bit float", 2 ** 32, "cb41f0000000000000"],
    ["a large safe integer is a 64-bit float", 2 ** 53 - 1, "cb433fffffffffffff"],
    ["-1 is a negative fixint", -1, "ff"],
    ["the smallest 32-bit integer is int32", -(2 ** 31), "d280000000"],
    ["one below it is a 64-bit float", -(2 ** 31) - 1, "cbc1e0000000200000"],
    ["a fraction is a 64-bit float", 1.5, "cb3ff8000000000000"],
    ["maps are sized by their key count", { a: 1, b: null }, "82a16101a162c0"],
    ["byte arrays are bin", new Uint8Array([1, 2]), "c4020102"],
    ["texts are UTF-8", "é", "a2c3a9"],
  ])("%s", (_rule, value, bytes) => {
    expect(hex(encodeMsgpack(value))).toBe(bytes);
    expect(encodedSize(value)).toBe(bytes.length / 2);
    expect(decodeMsgpack(encodeMsgpack(value))).toEqual(value);
  });

  test("a date is written as a plain map, never as the timestamp extension", () => {
    expect(hex(encodeMsgpack(new Date(0)))).toBe("80");
  });

  test("an extension type is refused when reading", () => {
    // fixext 4 of type -1: the timestamp extension.
    expect(() => decodeMsgpack(Uint8Array.from([0xd6, 0xff, 0, 0, 0, 0]))).toThrow(/extension/);
  });

  test("an encoding stays valid after the next one reuses the encoder", () => {
    const first = encodeMsgpack("first");
    encodeMsgpack("second, longer");
    expect(decodeMsgpack(first)).toBe("first");
  });
});

describe("the counted size", () => {
  const unit = fc.integer({ min: 0, max: 0xffff }).map((code) => globalThis.String.fromCharCode(code));
  const text = fc.oneof(fc.string({ unit }), fc.string({ unit, minLength: 30, maxLength: 300 }));
  const number = fc.oneof(fc.integer(), fc.double(), fc.constantFrom(2 ** 32, -(2 ** 31) - 1, 2 ** 53 - 1, 255, 65_535, -33));
  const value = fc.letrec((tie) => ({
    value: fc.oneof(
      { depthSize: "small" },
      fc.constant(null),
      fc.boolean(),
      number,
      text,
      fc.uint8Array({ maxLength: 300 }),
      fc.array(tie("value"), { maxLength: 20 }),
      fc.dictionary(text, tie("value"), { maxKeys: 20 }),
    ),
  })).value;

  test("equals the length of the encoding for any value", () => {
    fc.assert(fc.property(value, (v) => encodedSize(v) === encodeMsgpack(v).length));
  });

  // Long texts are counted in pieces of 16,384 units; a pair must not be split.
  test.each<[string, string]>([
    ["a surrogate pair across the first piece boundary", "a".repeat(16_383) + "😀" + "b".repeat(10)],
    ["a lone high surrogate at the boundary", "a".repeat(16_383) + "\ud800" + "b".repeat(10)],
    ["a lone surrogate at the very end", "a".repeat(40) + "\ud83d"],
    ["texts longer than 65,535 bytes", "é".repeat(40_000)],
  ])("%s", (_rule, long) => {
    expect(encodedSize(long)).toBe(encodeMsgpack(long).length);
    expect(encodedSize({ long })).toBe(encodeMsgpack({ long }).length);
  });
});
