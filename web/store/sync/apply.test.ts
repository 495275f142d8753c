import { beforeAll, describe, expect, test } from "vitest";
import type { DbSchema } from "../core/changes.ts";
import type { SqliteValue } from "../core/columns.ts";
import { idToIdBytes } from "../core/id.ts";
import { getOrThrow } from "../core/result.ts";
import { ensureDbSchema } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import type { Sqlite } from "../core/sqlite.ts";
import { appOwner, appSchema, change, dumpTables, ids, loadSqlite, rowsOf, storeDatabase, ts } from "./apply-fixture.ts";
import { applyColumnChange, applyQuarantinedValues, changeToColumns, isKnownColumn, type ColumnChange } from "./apply.ts";
import { ownerIdToOwnerIdBytes } from "./owner.ts";
import { timestampToBytes, type Timestamp } from "./timestamp.ts";

beforeAll(loadSqlite, 60_000);

const id = ids[0]!;

const columnChange = (column: string, value: SqliteValue, timestamp: Timestamp, table = "recipes"): ColumnChange => ({
  ownerId: appOwner.id,
  ownerIdBytes: ownerIdToOwnerIdBytes(appOwner.id),
  table,
  id,
  idBytes: idToIdBytes(id),
  column,
  value,
  timestamp: timestampToBytes(timestamp),
});

const recipe = (sqlite: Sqlite) => rowsOf(sqlite, sql`select "ownerId", "id", "title", "servings" from recipes;`);
const historyOf = (sqlite: Sqlite, column: string) =>
  rowsOf(sqlite, sql`select "value" from quenli_history where "column" = ${column} order by "timestamp";`).map((r) => r.value);

describe("changeToColumns", () => {
  test.each([
    ["an update carries updatedAt", { isInsert: false, isDelete: null }, [["title", "Soup"], ["servings", 4], ["updatedAt", "D"]]],
    ["an insert carries createdAt", { isInsert: true, isDelete: null }, [["title", "Soup"], ["servings", 4], ["createdAt", "D"]]],
    ["a delete sets isDeleted to 1", { isInsert: false, isDelete: true }, [["title", "Soup"], ["servings", 4], ["updatedAt", "D"], ["isDeleted", 1]]],
    ["a restore sets isDeleted to 0", { isInsert: false, isDelete: false }, [["title", "Soup"], ["servings", 4], ["updatedAt", "D"], ["isDeleted", 0]]],
  ])("%s", (_rule, flags, expected) => {
    expect(changeToColumns(change("recipes", id, { title: "Soup", servings: 4 }, flags), "D")).toEqual(expected);
  });
});

describe("isKnownColumn", () => {
  const known = isKnownColumn(appSchema);
  test.each([
    ["a schema column of a schema table", "recipes", "title", true],
    ["a column the store manages", "tags", "isDeleted", true],
    ["a column of another table", "tags", "title", false],
    ["a table the schema lacks", "menus", "createdAt", false],
    ["an inherited property is no table", "constructor", "createdAt", false],
    ["an inherited property is no column", "recipes", "constructor", false],
  ])("%s", (_rule, table, column, expected) => {
    expect(known(table, column)).toBe(expected);
  });
});

describe("applyColumnChange", () => {
  // The stored value and the column's history after writing `first` then `second`.
  test.each([
    ["a newer timestamp wins", ts(10), ts(20), "second", ["first", "second"]],
    ["an older timestamp is recorded but loses", ts(20), ts(10), "first", ["second", "first"]],
    ["a larger counter in the same millisecond wins", ts(10, 1), ts(10, 2), "second", ["first", "second"]],
    ["a larger node id breaks the tie of millis and counter", ts(10, 1, 1), ts(10, 1, 2), "second", ["first", "second"]],
    ["an equal timestamp loses: the first writer of a timestamp stays", ts(10), ts(10), "first", ["first"]],
  ])("%s", async (_rule, first, second, stored, history) => {
    const sqlite = await storeDatabase();
    getOrThrow(applyColumnChange({ sqlite })(columnChange("title", "first", first)));
    getOrThrow(applyColumnChange({ sqlite })(columnChange("title", "second", second)));
    expect(recipe(sqlite)).toEqual([{ ownerId: appOwner.id, id, title: stored, servings: null }]);
    expect(historyOf(sqlite, "title")).toEqual(history);
  });

  test("columns of one row are decided each on its own", async () => {
    const sqlite = await storeDatabase();
    const write = applyColumnChange({ sqlite });
    getOrThrow(write(columnChange("title", "old title", ts(10))));
    getOrThrow(write(columnChange("servings", 2, ts(30))));
    getOrThrow(write(columnChange("title", "new title", ts(20))));
    getOrThrow(write(columnChange("servings", 8, ts(20))));
    expect(recipe(sqlite)).toEqual([{ ownerId: appOwner.id, id, title: "new title", servings: 2 }]);
  });

  test("the same value twice leaves one history row and the table as it was", async () => {
    const sqlite = await storeDatabase();
    const write = applyColumnChange({ sqlite });
    getOrThrow(write(columnChange("title", "Soup", ts(10))));
    const before = dumpTables(sqlite);
    getOrThrow(write(columnChange("title", "Soup", ts(10))));
    expect(dumpTables(sqlite)).toEqual(before);
    expect(historyOf(sqlite, "title")).toEqual(["Soup"]);
  });

  test.each<[string, SqliteValue]>([
    ["text", "a"],
    ["an integer", 3],
    ["a real", 2.5],
    ["bytes", new Uint8Array([0, 255, 1])],
    ["null", null],
  ])("%s is stored exactly, in the table and in the history", async (_kind, value) => {
    const sqlite = await storeDatabase();
    getOrThrow(applyColumnChange({ sqlite })(columnChange("title", value, ts(10))));
    expect(recipe(sqlite)[0]?.title).toEqual(value);
    expect(historyOf(sqlite, "title")).toEqual([value]);
  });

  test("names that are not plain words stay names", async () => {
    const odd = 'a"b; drop table recipes; --';
    const schema: DbSchema = { tables: { [odd]: new Set([odd]) }, indexes: [] };
    const sqlite = await storeDatabase(schema);
    getOrThrow(applyColumnChange({ sqlite })(columnChange(odd, "v", ts(10), odd)));
    expect(rowsOf(sqlite, { sql: `select * from ${sql.identifier(odd).sql};`, parameters: [] })).toHaveLength(1);
  });
});

describe("applyQuarantinedValues", () => {
  const quarantine = (sqlite: Sqlite, c: ColumnChange) =>
    getOrThrow(
      sqlite.exec(sql`insert into quenli_message_quarantine ("ownerId", "timestamp", "table", "id", "column", "value")
        values (${c.ownerIdBytes}, ${c.timestamp}, ${c.table}, ${c.idBytes}, ${c.column}, ${c.value});`),
    );
  const quarantined = (sqlite: Sqlite) => rowsOf(sqlite, sql`select "table", "column" from quenli_message_quarantine order by "table", "column";`);

  test("values the schema now knows are written under their own timestamps; the rest wait", async () => {
    const sqlite = await storeDatabase();
    quarantine(sqlite, columnChange("title", "quarantined title", ts(10)));
    quarantine(sqlite, columnChange("servings", 6, ts(10)));
    quarantine(sqlite, columnChange("rating", 5, ts(10)));
    quarantine(sqlite, columnChange("name", "dinner", ts(10), "menus"));
    // A newer value already written for servings keeps its place.
    getOrThrow(applyColumnChange({ sqlite })(columnChange("servings", 2, ts(20))));

    const grown: DbSchema = { tables: { ...appSchema.tables, recipes: new Set(["title", "servings", "rating"]) }, indexes: [] };
    getOrThrow(ensureDbSchema({ sqlite })(grown));
    getOrThrow(applyQuarantinedValues({ sqlite, dbSchema: grown })());

    expect(rowsOf(sqlite, sql`select "title", "servings", "rating" from recipes;`)).toEqual([
      { title: "quarantined title", servings: 2, rating: 5 },
    ]);
    expect(historyOf(sqlite, "servings")).toEqual([6, 2]);
    expect(quarantined(sqlite)).toEqual([{ table: "menus", column: "name" }]);
  });

  test("an empty quarantine changes nothing", async () => {
    const sqlite = await storeDatabase();
    const before = dumpTables(sqlite);
    getOrThrow(applyQuarantinedValues({ sqlite, dbSchema: appSchema })());
    expect(dumpTables(sqlite)).toEqual(before);
  });

  test("a failing write ends it with the error, and the caller's transaction leaves the quarantine whole", async () => {
    const sqlite = await storeDatabase();
    quarantine(sqlite, columnChange("title", "t", ts(10)));
    getOrThrow(sqlite.exec(sql`drop table recipes;`));
    const before = dumpTables(sqlite);
    const result = sqlite.transaction(() => applyQuarantinedValues({ sqlite, dbSchema: appSchema })());
    expect(result).toMatchObject({ ok: false, error: { type: "SqliteError" } });
    expect(dumpTables(sqlite)).toEqual(before);
  });
});
