import { describe, expect, test } from "vitest";
import { DbChange, DbSchema, ValidDbChangeValues } from "./changes.ts";

const id = "AAAAAAAAAAAAAAAAAAAAAA";
const change = { table: "recipes", id, values: { title: "Soup", image: new Uint8Array([1]) }, isInsert: true, isDelete: null };

describe("changes", () => {
  test("system columns among the values are listed in a fixed order", () => {
    expect(ValidDbChangeValues.fromUnknown({ id, title: "a", createdAt: "x" })).toEqual({
      ok: false,
      error: { type: "ValidDbChangeValues", value: { id, title: "a", createdAt: "x" }, invalidColumns: ["createdAt", "id"] },
    });
  });

  test.each<[string, unknown, boolean]>([
    ["a change with SQLite values", change, true],
    ["a delete", { ...change, isInsert: false, isDelete: true }, true],
    ["for another owner", { ...change, ownerId: id }, true],
    ["isDelete must be given, if only as null", { ...change, isDelete: undefined }, false],
    ["a boolean is not a column value", { ...change, values: { done: true } }, false],
    ["the id must be an Id", { ...change, id: "abc" }, false],
    ["isDeleted is a system column", { ...change, values: { isDeleted: 1 } }, false],
  ])("%s", (_rule, value, passes) => {
    expect(DbChange.is(value)).toBe(passes);
  });

  test("a schema maps tables to sets of columns", () => {
    const schema = { tables: { recipes: new Set(["title"]) }, indexes: [{ name: "i", sql: "create index i on recipes (title)" }] };
    expect(DbSchema.fromUnknown(schema)).toEqual({ ok: true, value: schema });
    expect(DbSchema.is({ tables: { recipes: ["title"] }, indexes: [] })).toBe(false);
  });
});
