import { describe, expect, test } from "vitest";
import { NonEmptyString1000, SimpleName, SqliteBoolean, SqliteValue, sqliteBooleanToBoolean } from "./columns.ts";
import { formatError } from "./format.ts";
import { createId, Id, idBytesToId, idToIdBytes, OwnerId, tableIdType } from "./id.ts";
import { createRandomBytes } from "./random.ts";
import type { AnyType } from "./type.ts";

const valid = "AAAAAAAAAAAAAAAAAAAAAA";
const RecipeId = tableIdType("Recipe");

describe("Id", () => {
  test.each<[string, string, boolean]>([
    ["22 characters ending in A", valid, true],
    ["ending in Q", valid.slice(0, 21) + "Q", true],
    ["ending in g", valid.slice(0, 21) + "g", true],
    ["ending in w", valid.slice(0, 21) + "w", true],
    ["ending in B leaves stray bits", valid.slice(0, 21) + "B", false],
    ["ending in _ leaves stray bits", valid.slice(0, 21) + "_", false],
    ["21 characters", valid.slice(1), false],
    ["23 characters", valid + "A", false],
    ["padding in place of the last character", valid.slice(0, 21) + "=", false],
    ["padded to 24 characters", valid + "==", false],
    ["a character outside the alphabet", "+" + valid.slice(1), false],
  ])("%s", (_rule, text, passes) => {
    expect(Id.is(text)).toBe(passes);
  });

  test("createId always gives a valid Id of 16 random bytes", () => {
    const ids = Array.from({ length: 200 }, () => createId());
    expect(ids.every((id) => Id.is(id))).toBe(true);
    expect(new Set(ids).size).toBe(ids.length);
    expect(idBytesToId(idToIdBytes(ids[0]!))).toBe(ids[0]);
    expect(idToIdBytes(ids[0]!)).toHaveLength(16);
  });

  test("createId takes its bytes from the given source", () => {
    expect(createId({ create: (n) => new Uint8Array(n).fill(255) })).toBe("_____________________w");
  });

  test("a table id refuses a non-text with the String error and a wrong text naming the table", () => {
    expect(RecipeId.fromUnknown(7)).toEqual({ ok: false, error: { type: "String", value: 7 } });
    const wrong = RecipeId.fromUnknown("abc");
    expect(wrong).toEqual({ ok: false, error: { type: "TableId", value: "abc", table: "Recipe" } });
    if (!wrong.ok) expect(formatError(wrong.error)).toBe('Invalid Id for table Recipe: "abc".');
    expect([RecipeId.name, RecipeId.table, RecipeId.is(valid)]).toEqual(["Id", "Recipe", true]);
  });

  test("the Id and owner id errors read as texts", () => {
    const id = Id.fromUnknown("abc");
    expect(id).toEqual({ ok: false, error: { type: "Id", value: "abc" } });
    if (!id.ok) expect(formatError(id.error)).toBe('The value "abc" is not a valid Id.');
    const owner = OwnerId.fromUnknown("abc");
    expect(owner).toEqual({ ok: false, error: { type: "OwnerId", value: "abc", parentError: { type: "Id", value: "abc" } } });
  });
});

describe("column types", () => {
  test.each<[string, AnyType, unknown, unknown]>([
    ["an empty text is too short", NonEmptyString1000, "", { type: "MinLength", value: "", min: 1 }],
    ["1001 units are too long", NonEmptyString1000, "x".repeat(1001), { type: "MaxLength", value: "x".repeat(1001), max: 1000 }],
    ["1000 units pass", NonEmptyString1000, "x".repeat(1000), null],
    ["a single blank passes", NonEmptyString1000, " ", null],
    ["0 is a flag", SqliteBoolean, 0, null],
    ["1 is a flag", SqliteBoolean, 1, null],
    [
      "true is no flag",
      SqliteBoolean,
      true,
      {
        type: "Union",
        value: true,
        errors: [
          { type: "Literal", value: true, expected: 0 },
          { type: "Literal", value: true, expected: 1 },
        ],
      },
    ],
    ["the text 1 is no flag", SqliteBoolean, "1", { type: "Union", value: "1" }],
    ["2 is no flag", SqliteBoolean, 2, { type: "Union", value: 2 }],
    ["bytes are a SQLite value", SqliteValue, new Uint8Array(2), null],
    ["a boolean is not", SqliteValue, false, { type: "Union", value: false }],
    ["a store name of 64 characters", SimpleName, "a".repeat(64), null],
    ["a store name of 65 characters", SimpleName, "a".repeat(65), { type: "SimpleName", value: "a".repeat(65) }],
    ["a store name with a dot", SimpleName, "my.store", { type: "SimpleName", value: "my.store" }],
  ])("%s", (_rule, type, value, error) => {
    const result = type.fromUnknown(value);
    if (error === null) expect(result).toEqual({ ok: true, value });
    else expect(result).toMatchObject({ ok: false, error });
  });

  test("a flag is true exactly when it equals 1", () => {
    expect([sqliteBooleanToBoolean(1), sqliteBooleanToBoolean(0), sqliteBooleanToBoolean(null)]).toEqual([true, false, false]);
  });
});

describe("random bytes", () => {
  test("more than one platform call's worth of bytes is filled throughout", () => {
    const bytes = createRandomBytes().create(200_000);
    expect(bytes).toHaveLength(200_000);
    // A chunk left unfilled would stay zero; 4096 random bytes are never all zero.
    for (let offset = 0; offset < bytes.length; offset += 4096) {
      expect(bytes.subarray(offset, offset + 4096).some((b) => b !== 0)).toBe(true);
    }
  });
});
