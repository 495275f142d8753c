import { describe, expect, test } from "vitest";
import { err, getOrThrow, ok } from "./result.ts";
import { sql } from "./sql.ts";
import { createSqliteDriver } from "./sqlite-driver.ts";
import { memorySqlite, recordingConsole } from "./sqlite-fixture.ts";
import type { SqliteError } from "./errors.ts";
import { createSqlite, explainSqliteQueryPlan, formatQueryPlan, type Sqlite } from "./sqlite.ts";

async function withTable(): Promise<Sqlite> {
  const sqlite = await memorySqlite();
  getOrThrow(sqlite.exec(sql`create table t ("id" text primary key, "v" any) strict;`));
  return sqlite;
}

const values = (sqlite: Sqlite) => getOrThrow(sqlite.exec(sql`select id, v from t order by id`)).rows;

const messageOf = (error: SqliteError): string => String((error.error.error as { message?: unknown }).message);

describe("exec", () => {
  test("values come back exactly as written, and the change count is the connection's", async () => {
    const sqlite = await withTable();
    const bytes = new Uint8Array([0, 255, 7]);
    const inserted = getOrThrow(
      sqlite.exec(sql`insert into t values (${"a"}, ${"text"}), (${"b"}, ${2.5}), (${"c"}, ${bytes}), (${"d"}, ${null}), (${"e"}, ${9007199254740991});`),
    );
    expect(inserted).toEqual({ rows: [], changes: 5 });
    expect(values(sqlite)).toEqual([
      { id: "a", v: "text" },
      { id: "b", v: 2.5 },
      { id: "c", v: bytes },
      { id: "d", v: null },
      { id: "e", v: 9007199254740991 },
    ]);
  });

  test.each([
    { rule: "unprepared", make: (id: string) => sql`insert into t values (${id}, 1) returning id;` },
    { rule: "prepared", make: (id: string) => sql.prepared`insert into t values (${id}, 1) returning id;` },
  ])("rows of a changing statement with returning are read ($rule)", async ({ make }) => {
    const sqlite = await withTable();
    expect(getOrThrow(sqlite.exec(make("x")))).toEqual({ rows: [{ id: "x" }], changes: 1 });
    expect(getOrThrow(sqlite.exec(make("y")))).toEqual({ rows: [{ id: "y" }], changes: 1 });
    expect(values(sqlite).map((r) => r.id)).toEqual(["x", "y"]);
  });

  test("a kept statement is bound afresh on every run", async () => {
    const sqlite = await withTable();
    const insert = (id: string, v: number | null) => getOrThrow(sqlite.exec(sql.prepared`insert into t values (${id}, ${v});`));
    expect(insert("a", 1).changes).toBe(1);
    expect(insert("b", null).changes).toBe(1);
    const select = (id: string) => getOrThrow(sqlite.exec(sql.prepared`select v from t where id = ${id};`));
    expect(select("a")).toEqual({ rows: [{ v: 1 }], changes: 0 });
    expect(select("b")).toEqual({ rows: [{ v: null }], changes: 0 });
  });

  test("a kept statement stores a text's bytes exactly as the build's own binding does", async () => {
    const sqlite = await withTable();
    const texts = ["", "plain", "Tomato_Sauce-2 (V1)!~", "crème brûlée", "🍅 tomato", "tomato 🍅", "lone \ud800 half", "é".repeat(5000), "x".repeat(4097), "a".repeat(64), `${"a".repeat(63)}é`];
    const stored = (text: string) => getOrThrow(sqlite.exec(sql`select hex(v) as hex, typeof(v) as type from t where id = ${text};`)).rows;
    texts.forEach((text, n) => {
      const i = String(n).padStart(2, "0");
      getOrThrow(sqlite.exec(sql.prepared`insert into t values (${`kept ${i}`}, ${text});`));
      getOrThrow(sqlite.exec(sql`insert into t values (${`built ${i}`}, ${text});`));
      expect(stored(`kept ${i}`)).toEqual(stored(`built ${i}`));
      expect(stored(`kept ${i}`)[0]?.type).toBe("text");
    });
    expect(values(sqlite).filter((row) => String(row.id).startsWith("kept")).map((row) => row.v)).toEqual(texts.map((t) => t.replace("\ud800", "\ufffd")));
  });

  test("texts read through a kept statement equal the build's own reading of them", async () => {
    const sqlite = await withTable();
    // Around the hand-read length, non-ASCII at either end, control characters, and NULs (where the build's reader stops).
    const made = [
      "''",
      "'id-Zx_09'",
      `'${"q".repeat(64)}'`,
      `'${"q".repeat(65)}'`,
      `'${"q".repeat(63)}' || 'ß'`,
      "'ß' || 'plain'",
      "'tab' || char(9) || 'line' || char(10) || char(127)",
      "'half' || char(0) || 'hidden'",
      "char(0) || 'x'",
      "'Ünïcødé 🍅 '",
    ];
    made.forEach((expression, i) => getOrThrow(sqlite.exec({ sql: `insert into t values ('${i}', ${expression});`, parameters: [] })));
    const text = "select id, v from t order by id";
    const kept = getOrThrow(sqlite.exec({ sql: text, parameters: [], options: { prepare: true } })).rows;
    const read = getOrThrow(sqlite.execReadOnly({ sql: text, parameters: [] })).rows;
    expect(kept).toEqual(values(sqlite));
    expect(read).toEqual(values(sqlite));
    expect(values(sqlite).map((row) => row.v)).toContain("half");
  });

  test("a prepared text with a second statement is refused, and nothing of it runs", async () => {
    const sqlite = await withTable();
    const result = sqlite.exec(sql.prepared`insert into t values ('a', 1); drop table t;`);
    expect(result.ok).toBe(false);
    expect(values(sqlite)).toEqual([]);
  });

  test.each([
    { rule: "unprepared", make: (id: string, v: number) => sql`insert into t values (${id}, ${v});` },
    { rule: "prepared", make: (id: string, v: number) => sql.prepared`insert into t values (${id}, ${v});` },
  ])("a failing statement is an SqliteError carrying SQLite's message, and the next run works ($rule)", async ({ make }) => {
    const sqlite = await withTable();
    getOrThrow(sqlite.exec(make("a", 1)));
    const result = sqlite.exec(make("a", 2));
    expect(result.ok).toBe(false);
    if (result.ok) return;
    expect(result.error.type).toBe("SqliteError");
    expect(result.error.error.type).toBe("TransferableError");
    expect(messageOf(result.error)).toMatch(/UNIQUE constraint failed: t\.id/);
    getOrThrow(sqlite.exec(make("b", 3)));
    expect(values(sqlite)).toEqual([
      { id: "a", v: 1 },
      { id: "b", v: 3 },
    ]);
  });
});

describe("queries from a page", () => {
  test.each([
    { rule: "a second statement after a select", text: "select 1; drop table t" },
    { rule: "a second statement hidden after a comment", text: "select 1 -- x\n; delete from t" },
    { rule: "a delete", text: "delete from t" },
    { rule: "a delete behind a common table expression", text: "with x as (select 1) delete from t" },
    { rule: "a pragma that would make the connection read-only", text: "pragma query_only = 1" },
    { rule: "a pragma behind explain", text: "explain pragma query_only = 1" },
    { rule: "a transaction start", text: "begin" },
    { rule: "an attach", text: "attach database ':memory:' as other" },
    { rule: "an empty text", text: "  " },
  ])("refuses $rule and leaves the database as it was", async ({ text }) => {
    const sqlite = await withTable();
    getOrThrow(sqlite.exec(sql`insert into t values ('a', 1);`));
    for (const prepare of [false, true]) {
      const result = sqlite.execReadOnly({ sql: text, parameters: [], options: { prepare } });
      expect(result.ok).toBe(false);
      if (!result.ok) expect(result.error.type).toBe("SqliteError");
    }
    // Still writable, outside any transaction, with its row.
    getOrThrow(sqlite.exec(sql`insert into t values ('b', 2);`));
    expect(values(sqlite).map((r) => r.id)).toEqual(["a", "b"]);
    getOrThrow(sqlite.transaction(() => ok()));
  });

  test.each([
    { rule: "a select with a parameter", text: "select v from t where id = ?", parameters: ["a"], rows: [{ v: 1 }] },
    { rule: "a leading comment", text: "-- list\n/* all */ select id from t", parameters: [], rows: [{ id: "a" }] },
    { rule: "a trailing semicolon and comment", text: "select id from t;  -- done", parameters: [], rows: [{ id: "a" }] },
    { rule: "a mutation word inside a literal", text: "select 'update' as word from t", parameters: [], rows: [{ word: "update" }] },
    { rule: "a common table expression", text: "with x(n) as (values (3)) select n from x", parameters: [], rows: [{ n: 3 }] },
  ])("runs $rule", async ({ text, parameters, rows }) => {
    const sqlite = await withTable();
    getOrThrow(sqlite.exec(sql`insert into t values ('a', 1);`));
    expect(getOrThrow(sqlite.execReadOnly({ sql: text, parameters }))).toEqual({ rows, changes: 0 });
    expect(getOrThrow(sqlite.execReadOnly({ sql: text, parameters, options: { prepare: true } }))).toEqual({ rows, changes: 0 });
  });
});

describe("tables a query reads", () => {
  async function withTables(): Promise<Sqlite> {
    const sqlite = await withTable();
    for (const text of [
      `create table u ("id" text primary key, "t" text) strict;`,
      `create index u_t on u ("t");`,
      `create view tv as select id, v from t;`,
    ])
      getOrThrow(sqlite.exec({ sql: text, parameters: [] }));
    return sqlite;
  }

  test.each([
    { rule: "one table", text: "select v from t", tables: ["t"] },
    { rule: "a table read through its index only", text: "select id from u where t = 'x'", tables: ["u"] },
    { rule: "a count", text: "select count(*) as n from u", tables: ["u"] },
    { rule: "a view, as its table", text: "select v from tv", tables: ["t"] },
    { rule: "a join and a subquery", text: "select t.v from t join u using (id) where t.v in (select length(t) from u)", tables: ["t", "u"] },
    { rule: "no table at all", text: "with x(n) as (values (3)) select n from x", tables: [] },
    { rule: "the schema", text: "select name from sqlite_schema", tables: ["sqlite_schema"] },
    { rule: "deterministic functions", text: "select lower(t), coalesce(t, '') from u", tables: ["u"] },
    { rule: "a virtual table: unknown", text: "select value from json_each('[1]')", tables: null },
    { rule: "random(): unknown", text: "select v, random() from t", tables: null },
    { rule: "the time of now: unknown", text: "select datetime('now'), v from t", tables: null },
    { rule: "a statement that writes: unknown", text: "delete from t", tables: null },
    { rule: "a text that does not compile: unknown", text: "select nothing from nowhere", tables: null },
  ])("$rule", async ({ text, tables }) => {
    const sqlite = await withTables();
    const read = sqlite.tablesRead(text);
    expect(read === null ? null : [...read].sort()).toEqual(tables);
  });

  test("a table created later is found, and a dropped one is not reported by its old page", async () => {
    const sqlite = await withTables();
    expect(sqlite.tablesRead("select v from t")).toEqual(["t"]);
    getOrThrow(sqlite.exec(sql`drop table u;`));
    getOrThrow(sqlite.exec(sql`create table w ("id" text primary key) strict;`));
    expect(sqlite.tablesRead("select id from w")).toEqual(["w"]);
    expect(sqlite.tablesRead("select v from t")).toEqual(["t"]);
  });
});

describe("transaction", () => {
  test("ok commits and gives the function's value", async () => {
    const sqlite = await withTable();
    const result = sqlite.transaction(() => {
      getOrThrow(sqlite.exec(sql`insert into t values ('a', 1);`));
      return ok(42);
    });
    expect(result).toEqual(ok(42));
    expect(values(sqlite)).toHaveLength(1);
  });

  test("an error leaves no trace and reaches the caller unchanged", async () => {
    const sqlite = await withTable();
    const error = { type: "SomethingWrong", detail: [1, 2] } as const;
    const result = sqlite.transaction(() => {
      getOrThrow(sqlite.exec(sql`insert into t values ('a', 1);`));
      return err(error);
    });
    expect(result).toEqual(err(error));
    if (!result.ok) expect(result.error).toBe(error);
    expect(values(sqlite)).toEqual([]);
  });

  test("a throw is rolled back and becomes an SqliteError", async () => {
    const sqlite = await withTable();
    const result = sqlite.transaction(() => {
      getOrThrow(sqlite.exec(sql`insert into t values ('a', 1);`));
      throw new Error("boom", { cause: new RangeError("inner") });
    });
    expect(result.ok).toBe(false);
    if (result.ok) return;
    const error = result.error as SqliteError;
    expect(error.type).toBe("SqliteError");
    expect(error.rollbackError).toBeUndefined();
    expect(error.error.error).toMatchObject({ message: "boom", cause: { message: "inner" } });
    expect(values(sqlite)).toEqual([]);
  });

  test("a commit that fails rolls back and is reported", async () => {
    const sqlite = await memorySqlite();
    getOrThrow(sqlite.exec(sql`pragma foreign_keys = on;`));
    getOrThrow(sqlite.exec(sql`create table parent (id integer primary key) strict;`));
    getOrThrow(sqlite.exec(sql`create table child (p integer references parent (id) deferrable initially deferred) strict;`));
    const result = sqlite.transaction(() => sqlite.exec(sql`insert into child values (7);`));
    expect(result.ok).toBe(false);
    if (!result.ok) expect(messageOf(result.error as SqliteError)).toMatch(/FOREIGN KEY/);
    expect(getOrThrow(sqlite.exec(sql`select count(*) as n from child`)).rows).toEqual([{ n: 0 }]);
    // The connection is usable again: no transaction was left open.
    expect(sqlite.transaction(() => ok(1))).toEqual(ok(1));
  });

  test("a transaction inside another is refused, and the outer one is rolled back whole", async () => {
    const sqlite = await withTable();
    const result = sqlite.transaction(() => {
      getOrThrow(sqlite.exec(sql`insert into t values ('outer', 1);`));
      sqlite.transaction(() => ok());
      getOrThrow(sqlite.exec(sql`insert into t values ('after', 2);`));
      return ok();
    });
    expect(result.ok).toBe(false);
    if (!result.ok) expect(messageOf(result.error as SqliteError)).toBe("Transactions do not nest");
    expect(values(sqlite)).toEqual([]);
    expect(sqlite.transaction(() => ok(1))).toEqual(ok(1));
  });

  test("a failed rollback is reported next to the function's error", async () => {
    const sqlite = await withTable();
    const result = sqlite.transaction(() => {
      getOrThrow(sqlite.exec(sql`rollback;`));
      return err({ type: "Mine" });
    });
    expect(result.ok).toBe(false);
    if (result.ok) return;
    expect(result.error).toMatchObject({ type: "SqliteError", error: { type: "TransferableError", error: { type: "Mine" } } });
    expect((result.error as SqliteError).rollbackError?.type).toBe("TransferableError");
  });
});

describe("opening", () => {
  test.each([
    { rule: "an encryption key, instead of opening unencrypted", name: "Test", options: { encryptionKey: new Uint8Array(32) }, message: /encrypted/ },
    { rule: "a store name that would leave the pool's folder", name: "../Other", options: {}, message: /Invalid store name/ },
    { rule: "an empty store name", name: "", options: {}, message: /Invalid store name/ },
  ])("refuses $rule", async ({ name, options, message }) => {
    const result = await createSqlite({ createSqliteDriver, console: recordingConsole() })(name, { memory: true, ...options });
    expect(result.ok).toBe(false);
    if (!result.ok) expect(messageOf(result.error)).toMatch(message);
  });

  test("outside a browser the file pool cannot be had, and that is an SqliteError", async () => {
    const result = await createSqlite({ createSqliteDriver, console: recordingConsole() })("Test", {});
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error.type).toBe("SqliteError");
  });

  test("export gives the database file image", async () => {
    const sqlite = await withTable();
    getOrThrow(sqlite.exec(sql`insert into t values ('a', 1);`));
    const image = getOrThrow(sqlite.export());
    expect(new TextDecoder().decode(image.subarray(0, 16))).toBe("SQLite format 3\0");
    expect(image.length % 512).toBe(0);
  });
});

describe("logging", () => {
  test("prints statements, results and transaction steps only while the switch is on", async () => {
    const console = recordingConsole(false);
    const sqlite = await memorySqlite(console);
    getOrThrow(sqlite.exec(sql`create table t (a any) strict;`));
    expect(console.lines).toEqual([]);
    console.enabled = true;
    sqlite.transaction(() => sqlite.exec(sql`insert into t values (${5});`));
    sqlite.transaction(() => err({ type: "No" }));
    expect(console.lines).toEqual([
      ["[sql] begin"],
      ["[sql]", { query: { sql: "insert into t values (?);", parameters: [5] } }],
      ["[sql]", { result: { rows: [], changes: 1 } }],
      ["[sql] commit"],
      ["[sql] begin"],
      ["[sql] rollback"],
    ]);
  });

  test.each([
    { rule: "writing the owner's keys", query: sql`insert into quenli_config values (${"secret phrase"}, ${new Uint8Array([9])});` },
    { rule: "reading them", query: sql`select * from quenli_config;` },
    { rule: "a key pragma", query: sql`pragma main.key = "x'00ff'";` },
  ])("keeps secrets out of the log: $rule", async ({ query }) => {
    const console = recordingConsole(true);
    const sqlite = await memorySqlite(console);
    getOrThrow(sqlite.exec(sql`create table quenli_config (a any, b any) strict;`));
    getOrThrow(sqlite.exec(sql`insert into quenli_config values ('phrase words', x'0102');`));
    console.lines.length = 0;
    sqlite.exec({ ...query, options: { logQueryExecutionTime: true } });
    const printed = JSON.stringify(console.lines, (_k, v: unknown) => (v instanceof Uint8Array ? [...v] : v));
    expect(console.lines.length).toBeGreaterThan(0);
    for (const secret of ["secret phrase", "phrase words", "[9]", "[1,2]", "00ff"]) expect(printed).not.toContain(secret);
  });

  test("execution time is printed when asked for, whatever the switch", async () => {
    const console = recordingConsole(false);
    const sqlite = await memorySqlite(console);
    getOrThrow(sqlite.exec({ sql: "select 1", parameters: [], options: { logQueryExecutionTime: true } }));
    expect(console.lines).toHaveLength(1);
    expect(console.lines[0]?.[0]).toMatch(/^SqliteQueryExecutionTime: \d+(\.\d+)?ms$/);
    expect(console.lines[0]?.[1]).toMatchObject({ sql: "select 1" });
    expect(console.enabled).toBe(false);
  });
});

describe("query plan", () => {
  test("lines are indented two blanks per ancestor", () => {
    const rows = [
      { id: 2, parent: 0, detail: "SCAN a" },
      { id: 5, parent: 2, detail: "CORRELATED SCALAR SUBQUERY 1" },
      { id: 9, parent: 5, detail: "SEARCH b" },
      { id: 12, parent: 0, detail: "USE TEMP B-TREE FOR ORDER BY" },
    ];
    expect(formatQueryPlan(rows)).toBe("SCAN a\n  CORRELATED SCALAR SUBQUERY 1\n    SEARCH b\nUSE TEMP B-TREE FOR ORDER BY");
  });

  test("the plan of a real query is printed with the query", async () => {
    const console = recordingConsole(false);
    const sqlite = await withTable();
    const query = sql`select v from t where id = ${"a"}`;
    getOrThrow(explainSqliteQueryPlan(sqlite, console, query));
    expect(console.lines[0]).toEqual(["[explainSqliteQueryPlan]", query]);
    expect(console.lines[1]?.[0]).toMatch(/SEARCH t USING INDEX sqlite_autoindex_t_1 \(id=\?\)/);
  });
});
