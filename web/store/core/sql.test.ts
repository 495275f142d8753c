import { describe, expect, test } from "vitest";
import { isSqlMutation, sql } from "./sql.ts";
import { memorySqlite } from "./sqlite-fixture.ts";
import { getOrThrow } from "./result.ts";

describe("sql tag", () => {
  test.each([
    { rule: "values become placeholders in order", query: sql`select * from t where a = ${"x"} and b = ${2}`, text: "select * from t where a = ? and b = ?", parameters: ["x", 2] },
    { rule: "null and bytes are values too", query: sql`values (${null}, ${new Uint8Array([1])})`, text: "values (?, ?)", parameters: [null, new Uint8Array([1])] },
    { rule: "an identifier is quoted with inner quotes doubled", query: sql`select * from ${sql.identifier('we"ird')}`, text: 'select * from "we""ird"', parameters: [] },
    { rule: "raw text is inserted as it is", query: sql`select ${sql.raw("count(*)")} from t`, text: "select count(*) from t", parameters: [] },
    { rule: "text that looks like SQL is still a value", query: sql`select ${"1; drop table t"}`, text: "select ?", parameters: ["1; drop table t"] },
  ])("$rule", ({ query, text, parameters }) => {
    expect(query.sql).toBe(text);
    expect(query.parameters).toEqual(parameters);
    expect(query.options).toBeUndefined();
  });

  test("sql.prepared asks for a kept statement", () => {
    expect(sql.prepared`select ${1}`).toEqual({ sql: "select ?", parameters: [1], options: { prepare: true } });
  });

  test.each([
    { rule: "a forged raw fragment", value: { type: "RawSql", sql: "1; drop table t" } },
    { rule: "a forged identifier", value: { type: "SqlIdentifier", sql: '"t"; drop table t' } },
    { rule: "a boolean", value: true },
    { rule: "undefined", value: undefined },
  ])("refuses $rule instead of inlining it", ({ value }) => {
    expect(() => sql`select ${value as never}`).toThrow(TypeError);
  });

  test("an identifier cannot break out of its quotes", async () => {
    const sqlite = await memorySqlite();
    getOrThrow(sqlite.exec(sql`create table victim (a any) strict;`));
    const name = 'x" (a any); drop table victim; --';
    getOrThrow(sqlite.exec(sql`create table ${sql.identifier(name)} (a any) strict;`));
    const tables = getOrThrow(sqlite.exec(sql`select name from sqlite_master where type = 'table' order by name`)).rows.map((r) => r.name);
    expect(tables).toEqual(["victim", name]);
  });
});

describe("isSqlMutation", () => {
  test.each([
    { rule: "insert", text: "insert into t values (1)", mutation: true },
    { rule: "upper case", text: "DELETE FROM t", mutation: true },
    { rule: "a plain select", text: "select * from t", mutation: false },
    { rule: "a pragma changes the connection", text: "pragma foreign_keys = on", mutation: true },
    { rule: "transaction control", text: "begin;", mutation: true },
    { rule: "a word inside a string literal still counts", text: "select 'update' as word", mutation: true },
    { rule: "system column names are not whole words", text: 'select "updatedAt", "createdAt", "isDeleted" from t', mutation: false },
    { rule: "a word in a line comment does not count", text: "select 1 -- delete\nfrom t", mutation: false },
    { rule: "the line after a comment still counts", text: "-- note\ndelete from t", mutation: true },
    { rule: "block comments are not removed", text: "select 1 /* drop */", mutation: true },
    { rule: "a comment marker inside a string cuts the line too", text: "select '--' || 'x' from t where 1 -- update", mutation: false },
    { rule: "a word joined to others is not whole", text: "select dropped, inserted_at from t", mutation: false },
  ])("$rule", ({ text, mutation }) => {
    expect(isSqlMutation(text)).toBe(mutation);
    // The remembered answer is the same.
    expect(isSqlMutation(text)).toBe(mutation);
  });
});
