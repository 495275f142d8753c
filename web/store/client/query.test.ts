import { sql } from "kysely";
import { describe, expect, test } from "vitest";
import { applyPatches, compileQuery, convertRow, createQueryBuilder, emptyRows, jsonArrayFrom, sqlMutationInQueryMessage, type Row } from "./query.ts";
import { getOrThrow } from "../core/result.ts";
import { memorySqlite } from "../core/sqlite-fixture.ts";
import type { QueryPatch } from "../worker/messages.ts";

type Db = {
  recipes: { id: string; title: string; isDeleted: number | null; updatedAt: string | null };
  ingredients: { id: string; recipeId: string; item: string; "odd \"name\"": string };
};
const db = createQueryBuilder<Db>();

describe("query keys", () => {
  test("a select compiles to the key of its SQL text, parameters and options", () => {
    const query = compileQuery(db.selectFrom("recipes").select("id").where("isDeleted", "is not", 1));
    expect(query).toBe(`["select \\"id\\" from \\"recipes\\" where \\"isDeleted\\" is not ?",[["j",1]],[]]`);
  });

  test("options are keyed sorted by name", () => {
    const query = compileQuery(db.selectFrom("recipes").select("id"), { prepare: true, logExplainQueryPlan: false });
    expect(JSON.parse(query)[2]).toEqual([
      ["logExplainQueryPlan", false],
      ["prepare", true],
    ]);
  });

  test("a byte parameter and its hexadecimal text give different keys", () => {
    const bytes = compileQuery(db.selectFrom("recipes").select("id").where("title", "=", new Uint8Array([0xab, 0x01]) as never));
    const text = compileQuery(db.selectFrom("recipes").select("id").where("title", "=", "ab01"));
    expect(JSON.parse(bytes)[1]).toEqual([["b", "ab01"]]);
    expect(JSON.parse(text)[1]).toEqual([["j", "ab01"]]);
    expect(bytes).not.toBe(text);
  });

  test.each([
    ["the replace function", db.selectFrom("recipes").select((eb) => eb.fn<string>("replace", ["title", eb.val("a"), eb.val("b")]).as("t"))],
    ["a mutation word in a string literal", db.selectFrom("recipes").select(sql<string>`'drop'`.as("x"))],
    ["a mutation word as a column alias", db.selectFrom("recipes").select("title as delete")],
    ["an insert builder", db.insertInto("recipes").values({ id: "a", title: "b", isDeleted: null, updatedAt: null })],
    ["an update builder", db.updateTable("recipes").set({ title: "b" })],
  ])("refuses %s", (_rule, builder) => {
    expect(() => compileQuery(builder)).toThrow(sqlMutationInQueryMessage);
  });

  test("columns whose names contain a mutation word are not refused", () => {
    expect(() => compileQuery(db.selectFrom("recipes").select(["updatedAt", "isDeleted"]))).not.toThrow();
  });
});

describe("jsonArrayFrom", () => {
  const ingredientsOf = () =>
    db.selectFrom("recipes").select((eb) => [
      "recipes.id",
      jsonArrayFrom(eb.selectFrom("ingredients").select(["ingredients.item", "id as lineId", "odd \"name\""]).whereRef("ingredients.recipeId", "=", "recipes.id").orderBy("item")).as("lines"),
    ]);

  test("gives the sub-select as one marked JSON column with every name quoted", () => {
    const text = ingredientsOf().compile().sql;
    expect(text).toMatch(
      /^select "recipes"\."id", \(select '[A-Za-z0-9_-]{22}' \|\| coalesce\(json_group_array\(json_object\('item', "agg"\."item", 'lineId', "agg"\."lineId", 'odd "name"', "agg"\."odd ""name"""\)\), '\[\]'\) from \(select .*\) as agg\) as "lines" from "recipes"$/,
    );
  });

  test("runs in SQLite and reads back as records; no rows give an empty list", async () => {
    const sqlite = await memorySqlite();
    for (const statement of [
      `create table recipes (id text, title text, isDeleted any, updatedAt any)`,
      `create table ingredients (id text, recipeId text, item text, "odd ""name""" text)`,
      `insert into recipes values ('r1', 'Soup', null, null), ('r2', 'Bread', null, null)`,
      `insert into ingredients values ('i2', 'r1', 'salt', 'x'), ('i1', 'r1', 'leek', 'y')`,
    ])
      getOrThrow(sqlite.exec({ sql: statement, parameters: [] }));
    const compiled = ingredientsOf().orderBy("recipes.id").compile();
    const rows = getOrThrow(sqlite.exec({ sql: compiled.sql, parameters: compiled.parameters as never })).rows;
    expect(rows.map(convertRow)).toEqual([
      { id: "r1", lines: [{ item: "leek", lineId: "i1", 'odd "name"': "y" }, { item: "salt", lineId: "i2", 'odd "name"': "x" }] },
      { id: "r2", lines: [] },
    ]);
  });

  test.each([
    ["selectAll()", () => db.selectFrom("ingredients").selectAll()],
    ["selectAll of a table", () => db.selectFrom("ingredients").selectAll("ingredients")],
  ])("refuses %s in the sub-select", (_rule, sub) => {
    expect(() => jsonArrayFrom(sub())).toThrow(/can only handle explicit selections.*selectAll\(\) is not allowed/);
  });
});

describe("rows", () => {
  const marked = (json: string): string => {
    // The marker is the literal written into every sub-select of this page load.
    const marker = /'([A-Za-z0-9_-]{22})'/.exec(db.selectFrom("recipes").select(jsonArrayFrom(db.selectFrom("recipes").select("id")).as("x")).compile().sql)![1]!;
    return marker + json;
  };

  test.each<[string, Row, Row]>([
    ["a marked text becomes its JSON", { lines: "" }, { lines: [] }],
    ["another load's marker is left as text", { lines: "AAAAAAAAAAAAAAAAAAAAAA[1]" }, { lines: "AAAAAAAAAAAAAAAAAAAAAA[1]" }],
    ["bytes and numbers stay", { data: new Uint8Array([1]), n: 2, none: null }, { data: new Uint8Array([1]), n: 2, none: null }],
  ])("%s", (_rule, row, expected) => {
    const input = Object.fromEntries(Object.entries(row).map(([k, v]) => [k, v === "" ? marked("[]") : v]));
    expect(convertRow(input)).toEqual(expected);
  });

  test("values that came from JSON are not converted again", () => {
    const inner = marked("[]");
    expect(convertRow({ lines: marked(JSON.stringify([{ note: inner }])) })).toEqual({ lines: [{ note: inner }] });
  });

  const a = { id: "a", v: 1 };
  const b = { id: "b", v: 2 };
  const current = applyPatches([{ op: "replaceAll", value: [a, b] }], emptyRows);

  test("no patches keep the very same list", () => {
    expect(applyPatches([], current)).toBe(current);
  });

  test("replaceAt keeps the other row objects and leaves the old list alone", () => {
    const next = applyPatches([{ op: "replaceAt", index: 1, value: { id: "b", v: 3 } }], current);
    expect(next).not.toBe(current);
    expect(next[0]).toBe(current[0]);
    expect(next[1]).toEqual({ id: "b", v: 3 });
    expect(current[1]).toEqual(b);
  });

  test("an empty replaceAll gives the shared empty list", () => {
    const patches: QueryPatch[] = [{ op: "replaceAll", value: [] }];
    expect(applyPatches(patches, current)).toBe(emptyRows);
  });
});
