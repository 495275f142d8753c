import { describe, expect, test } from "vitest";
import { NonEmptyString1000, Number as NumberType, insertableType } from "../store/core/index.ts";
import { memorySqlite } from "../store/core/sqlite-fixture.ts";
import { getOrThrow } from "../store/core/result.ts";
import {
  DEFAULT_AISLES,
  MEAL_TYPES,
  MENU_COURSES,
  appIndexes,
  appSchema,
  asRecipeId,
  parseImageId,
  parseRecipeTagId,
} from "./schema.ts";

const title = appSchema.recipes.title;
const flag = appSchema.groceryItems.isChecked;

describe("column kinds", () => {
  test.each([
    ["1000 code units", "a".repeat(1000), true],
    ["1001 code units", "a".repeat(1001), false],
    ["500 surrogate pairs are 1000 code units", "😀".repeat(500), true],
    ["999 units and one surrogate pair are 1001 units", "a".repeat(999) + "😀", false],
    ["a single blank is not empty and is not trimmed", " ", true],
    ["the empty text", "", false],
  ])("a title of %s", (_, value, valid) => {
    const result = title.fromUnknown(value);
    expect(result.ok).toBe(valid);
    if (result.ok) expect(result.value).toBe(value);
  });

  test("a title too long names the limit", () => {
    expect(title.fromUnknown("a".repeat(1001))).toMatchObject({ ok: false, error: { type: "MaxLength", max: 1000 } });
    expect(title.fromUnknown("")).toMatchObject({ ok: false, error: { type: "MinLength", min: 1 } });
  });

  test.each([
    [0, true],
    [1, true],
    [2, false],
    [true, false],
    ["1", false],
  ])("the flag %j is valid: %s", (value, valid) => {
    expect(flag.fromUnknown(value).ok).toBe(valid);
  });

  test("a number given as text is refused", () => {
    expect(appSchema.recipes.rating).toBe(NumberType);
    expect(appSchema.recipes.rating.fromUnknown("4")).toMatchObject({ ok: false, error: { type: "Number" } });
  });
});

describe("id conversions", () => {
  test("the validating conversions throw where the unchecked one passes", () => {
    expect(() => parseImageId("abc")).toThrow();
    expect(() => parseRecipeTagId("abc")).toThrow();
    expect(asRecipeId("abc")).toBe("abc");
    const valid = "AAAAAAAAAAAAAAAAAAAAAA";
    expect(parseImageId(valid)).toBe(valid);
  });

  test("an id of the wrong form names its table", () => {
    expect(appSchema.recipes.id.fromUnknown("abc")).toEqual({
      ok: false,
      error: { type: "TableId", value: "abc", table: "Recipe" },
    });
  });
});

describe("vocabularies", () => {
  test("meal types, courses and aisles", () => {
    expect(MEAL_TYPES).toEqual(["breakfast", "lunch", "dinner", "snack"]);
    expect(MENU_COURSES).toEqual(["Appetizer", "Soup", "Salad", "Main", "Side", "Dessert", "Drink", "Other"]);
    expect(DEFAULT_AISLES).toHaveLength(26);
    expect(DEFAULT_AISLES.at(-1)).toEqual({ name: "Miscellaneous", sortOrder: 99 });
    expect(DEFAULT_AISLES.slice(0, 25).map((a) => a.sortOrder)).toEqual(Array.from({ length: 25 }, (_, i) => i + 1));
    expect(new Set(DEFAULT_AISLES.map((a) => a.name)).size).toBe(26);
  });
});

// A readable name for a column's kind: "NonEmptyString1000", "nullOr(String)", "Id(Recipe)".
function kindName(type: { name: string; brand?: string; table?: string; members?: ReadonlyArray<{ name: string; expected?: unknown }> }): string {
  if (type === NonEmptyString1000) return "NonEmptyString1000";
  if (type.name === "Id" && type.table) return `Id(${type.table})`;
  if (type.name === "Union" && type.members) {
    const members = type.members.map((m) => (m.name === "Literal" ? String(m.expected) : kindName(m)));
    return members[0] === "Null" ? `nullOr(${members.slice(1).join("|")})` : members.join("|");
  }
  return type.brand ?? type.name;
}

test("table order, column names and kinds stay as stored data expect them", () => {
  const shape = Object.entries(appSchema).map(([table, columns]) => [
    table,
    Object.entries(columns).map(([column, type]) => `${column}: ${kindName(type)}`),
  ]);
  expect(shape).toMatchSnapshot();
});

test("every index names a column of its table", () => {
  for (const index of appIndexes) {
    const [, table, column] = /on "(\w+)" \("(\w+)"\)/.exec(index.sql) ?? [];
    expect(Object.keys(appSchema[table as keyof typeof appSchema] ?? {}), index.name).toContain(column);
  }
});

test("a text sort order sorts in binary order in the database", async () => {
  const sqlite = await memorySqlite();
  getOrThrow(sqlite.exec({ sql: `create table c (name text, sortOrder text)`, parameters: [] }));
  getOrThrow(sqlite.exec({ sql: `insert into c values ('nine', '9'), ('ten', '10')`, parameters: [] }));
  const rows = getOrThrow(sqlite.exec({ sql: `select name from c order by sortOrder`, parameters: [] })).rows;
  expect(rows.map((r) => r.name)).toEqual(["ten", "nine"]);
});

describe("inserts", () => {
  const recipeInsert = insertableType(appSchema.recipes);
  const groceryInsert = insertableType(appSchema.groceryItems);
  const listId = "AAAAAAAAAAAAAAAAAAAAAA";

  test("a recipe needs title, method and rating; its nullable columns may be left out", () => {
    expect(recipeInsert.fromUnknown({ title: "Soup", method: "", rating: 0 }).ok).toBe(true);
    const missing = recipeInsert.fromUnknown({ title: "Soup" });
    expect(missing).toMatchObject({ ok: false, error: { type: "Object", reason: { kind: "Props" } } });
    if (!missing.ok && missing.error.type === "Object" && missing.error.reason.kind === "Props") {
      expect(Object.keys(missing.error.reason.errors).sort()).toEqual(["method", "rating"]);
    }
  });

  test("a grocery item needs its list, item and flag", () => {
    expect(groceryInsert.fromUnknown({ groceryListId: listId, item: "milk", isChecked: 0 }).ok).toBe(true);
    expect(groceryInsert.fromUnknown({ groceryListId: listId, item: "milk" }).ok).toBe(false);
    expect(groceryInsert.fromUnknown({ groceryListId: listId, item: "milk", isChecked: 2 }).ok).toBe(false);
  });
});
