import { describe, expect, test } from "vitest";
import { getOrThrow, ok } from "./result.ts";
import type { DbSchema } from "./changes.ts";
import { ensureDbSchema, getDbSchema } from "./schema.ts";
import { sql } from "./sql.ts";
import { memorySqlite } from "./sqlite-fixture.ts";
import type { Sqlite } from "./sqlite.ts";

const schema = (tables: Record<string, string[]>, indexes: DbSchema["indexes"] = []): DbSchema => ({
  tables: Object.fromEntries(Object.entries(tables).map(([t, cs]) => [t, new Set(cs)])),
  indexes,
});

const columnsOf = (sqlite: Sqlite) => {
  const tables = getOrThrow(getDbSchema({ sqlite })()).tables;
  return Object.fromEntries(Object.entries(tables).map(([t, cs]) => [t, [...cs]]));
};

const indexNames = (sqlite: Sqlite) =>
  getOrThrow(sqlite.exec(sql`select name from sqlite_master where type = 'index' order by name`)).rows.map((r) => r.name);

describe("application tables", () => {
  test("store values as written and allow one id once per owner", async () => {
    const sqlite = await memorySqlite();
    getOrThrow(ensureDbSchema({ sqlite })(schema({ recipes: ["title", "rating"] })));
    const bytes = new Uint8Array([1, 2]);
    getOrThrow(sqlite.exec(sql`insert into recipes (id, ownerId, title, rating) values ('r', 'o1', ${"10"}, ${bytes}), ('r', 'o2', ${10}, ${null});`));
    expect(getOrThrow(sqlite.exec(sql`select ownerId, title, rating from recipes order by ownerId`)).rows).toEqual([
      { ownerId: "o1", title: "10", rating: bytes },
      { ownerId: "o2", title: 10, rating: null },
    ]);
    expect(sqlite.exec(sql`insert into recipes (id, ownerId) values ('r', 'o1');`).ok).toBe(false);
  });
});

describe("ensureDbSchema", () => {
  test("adds a new column that existing rows read as null, and keeps a removed one", async () => {
    const sqlite = await memorySqlite();
    const deps = { sqlite };
    getOrThrow(ensureDbSchema(deps)(schema({ notes: ["body", "old"] })));
    getOrThrow(sqlite.exec(sql`insert into notes (id, ownerId, body, old) values ('n', 'o', 'kept', 'still here');`));
    getOrThrow(ensureDbSchema(deps)(schema({ notes: ["body", "added"] })));
    expect(columnsOf(sqlite).notes).toEqual(["id", "createdAt", "updatedAt", "isDeleted", "ownerId", "createdTimestamp", "body", "old", "added"]);
    expect(getOrThrow(sqlite.exec(sql`select body, old, added from notes`)).rows).toEqual([{ body: "kept", old: "still here", added: null }]);
  });

  test("leaves a table that the schema does not name alone", async () => {
    const sqlite = await memorySqlite();
    getOrThrow(sqlite.exec(sql`create table legacy (x integer) strict;`));
    getOrThrow(sqlite.exec(sql`insert into legacy values (1);`));
    getOrThrow(ensureDbSchema({ sqlite })(schema({ notes: ["body"] })));
    expect(columnsOf(sqlite).legacy).toEqual(["x"]);
    expect(getOrThrow(sqlite.exec(sql`select x from legacy`)).rows).toEqual([{ x: 1 }]);
  });

  test("drops indexes it does not define, except those named for SQLite or the store", async () => {
    const sqlite = await memorySqlite();
    getOrThrow(sqlite.exec(sql`create table t (a any, b any) strict;`));
    for (const name of ["idx_x", "quenli_keep", "QUENLI_caps", "quenliXother", "quenli", "my_quenli_idx"]) {
      getOrThrow(sqlite.exec(sql`create index ${sql.identifier(name)} on t (a);`));
    }
    getOrThrow(ensureDbSchema({ sqlite })(schema({})));
    // "quenli" alone is too short for the pattern, so it goes; "_" matches any one character.
    expect(indexNames(sqlite)).toEqual(["QUENLI_caps", "quenliXother", "quenli_keep"]);
  });

  test("keeps an index the schema defines, and recreates one whose definition changed", async () => {
    const sqlite = await memorySqlite();
    const byTitle = { name: "notes_by_title", sql: 'create index "notes_by_title" on "notes" ("title")' };
    getOrThrow(ensureDbSchema({ sqlite })(schema({ notes: ["title", "body"] }, [byTitle])));
    // SQLite keeps the text as written; a hand-made upper-case copy reads back the same after normalising.
    expect(getOrThrow(getDbSchema({ sqlite })()).indexes).toEqual([byTitle]);

    const upper = await memorySqlite();
    getOrThrow(ensureDbSchema({ sqlite: upper })(schema({ notes: ["title"] })));
    getOrThrow(upper.exec({ sql: 'CREATE INDEX "notes_by_title" on "notes" ("title")', parameters: [] }));
    expect(getOrThrow(getDbSchema({ sqlite: upper })()).indexes).toEqual([byTitle]);

    const changed = { name: "notes_by_title", sql: 'create index "notes_by_title" on "notes" ("title", "body")' };
    getOrThrow(ensureDbSchema({ sqlite })(schema({ notes: ["title", "body"] }, [changed])));
    expect(getOrThrow(getDbSchema({ sqlite })()).indexes).toEqual([changed]);
  });

  test("stops at the first failing statement, and the transaction undoes the rest", async () => {
    const sqlite = await memorySqlite();
    // A schema column named like a system column collides with it.
    const result = sqlite.transaction(() => ensureDbSchema({ sqlite })(schema({ good: ["a"], bad: ["createdAt"], later: ["b"] })));
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error.type).toBe("SqliteError");
    expect(columnsOf(sqlite)).toEqual({});
  });

  test("uses the schema it is given instead of reading it again", async () => {
    const sqlite = await memorySqlite();
    const deps = { sqlite };
    getOrThrow(ensureDbSchema(deps)(schema({ notes: ["body"] })));
    const stale = schema({});
    // Told the table is missing, it tries to create it again and fails.
    expect(ensureDbSchema(deps)(schema({ notes: ["body"] }), stale).ok).toBe(false);
    expect(ensureDbSchema(deps)(schema({ notes: ["body"] }))).toEqual(ok());
  });
});

describe("getDbSchema", () => {
  test("lists every table with its columns, and no views", async () => {
    const sqlite = await memorySqlite();
    getOrThrow(sqlite.exec(sql`create table quenli_version ("protocolVersion" integer not null) strict;`));
    getOrThrow(sqlite.exec(sql`create table a (x any, y any) strict;`));
    getOrThrow(sqlite.exec(sql`create view v as select x from a;`));
    expect(columnsOf(sqlite)).toEqual({ quenli_version: ["protocolVersion"], a: ["x", "y"] });
  });
});
