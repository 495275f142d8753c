import { describe, expect, test } from "vitest";
import { err, getOrThrow, ok, type Result } from "../core/result.ts";
import { ownerIdToOwnerIdBytes, type AppOwner, type OwnerEncryptionKey, type OwnerWriteKey } from "../sync/owner.ts";
import { createId, idToIdBytes, type Id, type OwnerId } from "../core/id.ts";
import type { Mnemonic } from "../core/refinements.ts";
import type { DbSchema } from "../core/changes.ts";
import type { SqliteError } from "../core/errors.ts";
import { getDbSchema } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import { createSqliteDriver } from "../core/sqlite-driver.ts";
import { recordingConsole } from "../core/sqlite-fixture.ts";
import { createSqlite, type Sqlite, type SqliteDriver } from "../core/sqlite.ts";
import { openDatabase, schemaMark, type OpenDatabaseDeps, type OpenedDatabase } from "./store-tables.ts";

const owner = (n: number): AppOwner => ({
  type: "AppOwner",
  id: (`owner${n}`.padEnd(21, "x") + "A") as OwnerId,
  encryptionKey: new Uint8Array(32).fill(n) as OwnerEncryptionKey,
  writeKey: new Uint8Array(16).fill(n) as OwnerWriteKey,
  mnemonic: n === 2 ? null : (`phrase ${n}` as Mnemonic),
});

const appSchema: DbSchema = { tables: { recipes: new Set(["title"]) }, indexes: [] };

/**
 * One in-memory database that outlives each opening, as a file would; the
 * timestamp-index tables are stood in by one table so their place in the order shows.
 */
async function fixture() {
  const driver = await createSqliteDriver("Test", { memory: true });
  const shared: SqliteDriver = { ...driver, dispose: () => undefined };
  let made = 0;
  const deps: OpenDatabaseDeps = {
    console: recordingConsole(),
    createSqliteDriver: async () => shared,
    createAppOwner: () => owner(++made),
    createClockBytes: () => new Uint8Array(16).fill(made + 100),
    createTimestampStorageTables: ({ sqlite }) => {
      const history = sqlite.exec(sql`select 1 from quenli_history`);
      if (!history.ok) return history;
      const created = sqlite.exec(sql`create table quenli_timestamp_stand_in (x any) strict;`);
      return created.ok ? ok() : created;
    },
  };
  const open = <T, E>(config: { externalAppOwner?: AppOwner; enableLogging?: boolean } = {}, rest: (o: OpenedDatabase) => Result<T, E> = () => ok(undefined as T)) =>
    openDatabase(deps)({ name: "Test", inMemory: true, ...config }, appSchema, rest);
  const tables = async () => {
    const probe = getOrThrow(await openDatabaseProbe(shared));
    return Object.keys(getOrThrow(getDbSchema({ sqlite: probe })()).tables);
  };
  return { deps, open, tables, shared, ownersMade: () => made };
}

// A plain connection on the same database, to look at it between openings.
function openDatabaseProbe(driver: SqliteDriver): Promise<Result<Sqlite, SqliteError>> {
  return createSqlite({ createSqliteDriver: async () => driver, console: recordingConsole() })("Test");
}

describe("opening the database", () => {
  test("a new database gets the store's tables, the owner and the clock, and the application tables", async () => {
    const f = await fixture();
    const opened = getOrThrow(await f.open()).opened;
    expect(opened.isNew).toBe(true);
    expect(opened.appOwner).toEqual(owner(1));
    expect(await f.tables()).toEqual([
      "quenli_version",
      "quenli_config",
      "quenli_history",
      "quenli_timestamp_stand_in",
      "recipes",
      "quenli_message_quarantine",
    ]);
    const sqlite = opened.sqlite;
    expect(getOrThrow(sqlite.exec(sql`select * from quenli_version`)).rows).toEqual([{ protocolVersion: 1 }]);
    expect(getOrThrow(sqlite.exec(sql`select * from quenli_config`)).rows).toEqual([
      {
        clock: new Uint8Array(16).fill(101),
        appOwnerId: owner(1).id,
        appOwnerEncryptionKey: owner(1).encryptionKey,
        appOwnerWriteKey: owner(1).writeKey,
        appOwnerMnemonic: "phrase 1",
      },
    ]);
    const indexes = getOrThrow(sqlite.exec(sql`select name from sqlite_master where type = 'index' and tbl_name = 'quenli_history' order by name`)).rows;
    expect(indexes.map((r) => r.name)).toEqual(["quenli_history_ownerId_table_id_column_timestampDesc", "quenli_history_ownerId_timestamp"]);
  });

  test("an existing database keeps its owner and clock, whatever owner is offered", async () => {
    const f = await fixture();
    const first = getOrThrow(await f.open({ externalAppOwner: owner(2) })).opened;
    expect(first.appOwner).toEqual(owner(2));
    const again = getOrThrow(await f.open({ externalAppOwner: owner(7) })).opened;
    expect(again).toMatchObject({ isNew: false, appOwner: owner(2), clock: first.clock });
    expect(f.ownersMade()).toBe(0);
  });

  test("the rest of the start runs in the same transaction: its failure leaves the file as it was", async () => {
    const f = await fixture();
    const failed = await f.open({}, ({ sqlite }) => {
      getOrThrow(sqlite.exec(sql`insert into recipes (id, ownerId, title) values ('r', 'o', 'soup');`));
      return err({ type: "SyncFailed" });
    });
    expect(failed).toEqual(err({ type: "SyncFailed" }));
    expect(await f.tables()).toEqual([]);
  });

  test("a set-up database with an empty config table fails the start and writes nothing", async () => {
    const f = await fixture();
    const probe = getOrThrow(await openDatabaseProbe(f.shared));
    getOrThrow(probe.exec(sql`create table quenli_version ("protocolVersion" integer not null) strict;`));
    getOrThrow(probe.exec(sql`create table quenli_config ("clock" blob not null, "appOwnerId" text not null, "appOwnerEncryptionKey" blob not null, "appOwnerWriteKey" blob not null, "appOwnerMnemonic" text) strict;`));
    const result = await f.open();
    expect(result.ok).toBe(false);
    if (!result.ok) {
      expect(result.error).toMatchObject({ type: "SqliteError", error: { type: "TransferableError", error: { message: "Expected a non-empty readonly array." } } });
    }
    expect(await f.tables()).toEqual(["quenli_version", "quenli_config"]);
    expect(f.ownersMade()).toBe(0);
  });

  test("a database from before the quarantine table gains it at the next start", async () => {
    const f = await fixture();
    const { sqlite } = getOrThrow(await f.open()).opened;
    getOrThrow(sqlite.exec(sql`drop table quenli_message_quarantine;`));
    getOrThrow(sqlite.exec(sql`create index idx_by_hand on recipes (title);`));
    getOrThrow(await f.open());
    expect(await f.tables()).toContain("quenli_message_quarantine");
    const indexes = getOrThrow(sqlite.exec(sql`select name from sqlite_master where type = 'index' and tbl_name = 'recipes'`)).rows;
    expect(indexes.map((r) => r.name)).not.toContain("idx_by_hand");
  });

  test("rows from before the store kept the inserting timestamp get the newest one of their createdAt from the history", async () => {
    const f = await fixture();
    const { sqlite } = getOrThrow(await f.open()).opened;
    getOrThrow(sqlite.exec(sql`alter table recipes drop column "createdTimestamp";`));
    const ownerId = owner(1).id;
    const [early, late, unknown] = [createId(), createId(), createId()];
    const stamp = (n: number) => new Uint8Array(16).fill(n);
    for (const [id, title] of [[early, "early"], [late, "late"], [unknown, "no history"]] as const)
      getOrThrow(sqlite.exec(sql`insert into recipes (id, ownerId, createdAt, title) values (${id}, ${ownerId}, ${"2025-01-01T00:00:00.000Z"}, ${title});`));
    const history = (id: Id, column: string, timestamp: Uint8Array) =>
      getOrThrow(
        sqlite.exec(sql`insert into quenli_history ("ownerId", "table", "id", "column", "timestamp", "value") values (${ownerIdToOwnerIdBytes(ownerId)}, 'recipes', ${idToIdBytes(id)}, ${column}, ${timestamp}, 'x');`),
      );
    history(early, "createdAt", stamp(1));
    history(late, "createdAt", stamp(2));
    // A second insert of the same row, and a newer value of another column: the newest createdAt counts.
    history(late, "createdAt", stamp(0xab));
    history(early, "title", stamp(0xcd));
    // The same id in a table the schema does not have is left alone.
    history(unknown, "createdAt", stamp(3));
    getOrThrow(sqlite.exec(sql`update quenli_history set "table" = 'gone' where "timestamp" = ${stamp(3)};`));

    getOrThrow(await f.open());
    const rows = getOrThrow(sqlite.exec(sql`select title, "createdTimestamp" from recipes order by title;`)).rows;
    expect(rows).toEqual([
      { title: "early", createdTimestamp: "01".repeat(16) },
      { title: "late", createdTimestamp: "AB".repeat(16) },
      { title: "no history", createdTimestamp: null },
    ]);
  });

  test("a start with the schema the file was last brought up to reads none of it back; a grown one is brought up", async () => {
    const f = await fixture();
    getOrThrow(await f.open());
    const lines = (f.deps.console as ReturnType<typeof recordingConsole>).lines;
    lines.length = 0;
    const again = getOrThrow(await f.open({ enableLogging: true })).opened;
    expect(again.isNew).toBe(false);
    expect(again.appOwner).toEqual(owner(1));
    const logged = JSON.stringify(lines);
    expect(logged).toContain("quenli_config");
    expect(logged).not.toContain("pragma_table_info");
    const grown: DbSchema = {
      tables: { recipes: new Set(["title", "rating"]), menus: new Set(["name"]) },
      indexes: [{ name: "recipes_by_rating", sql: 'create index "recipes_by_rating" on "recipes" ("rating")' }],
    };
    getOrThrow(await openDatabase(f.deps)({ name: "Test", inMemory: true }, grown, () => ok(undefined)));
    const schema = getOrThrow(getDbSchema({ sqlite: again.sqlite })());
    expect(schema.tables.recipes).toContain("rating");
    expect(schema.tables.menus).toContain("name");
    expect(schema.indexes.map((index) => index.name)).toEqual(["recipes_by_rating"]);
  });

  test("the schema's mark changes with any table, column or index, and with the schema cookie", () => {
    const base: DbSchema = { tables: { recipes: new Set(["title"]) }, indexes: [{ name: "i", sql: "create index i on recipes (title)" }] };
    const others: DbSchema[] = [
      { ...base, tables: { recipes: new Set(["title", "rating"]) } },
      { ...base, tables: { recipes: new Set(["title"]), menus: new Set() } },
      { ...base, indexes: [] },
      { ...base, indexes: [{ name: "i", sql: "create index i on recipes (title desc)" }] },
    ];
    const marks = [schemaMark(base, 7), schemaMark(base, 8), ...others.map((schema) => schemaMark(schema, 7))];
    expect(new Set(marks).size).toBe(marks.length);
    expect(schemaMark(base, 7)).toBe(schemaMark({ tables: { recipes: new Set(["title"]) }, indexes: [...base.indexes] }, 7));
    for (const mark of marks) expect(Number.isInteger(mark) && mark !== 0 && Math.abs(mark) < 2 ** 31).toBe(true);
  });

  test("the logging switch follows the configuration", async () => {
    const f = await fixture();
    f.deps.console.enabled = true;
    getOrThrow(await f.open());
    expect(f.deps.console.enabled).toBe(false);
    getOrThrow(await f.open({ enableLogging: true }));
    expect(f.deps.console.enabled).toBe(true);
    // The owner's row is read while logging is on, yet its secrets stay out of the log.
    const printed = JSON.stringify((f.deps.console as ReturnType<typeof recordingConsole>).lines, (_k, v: unknown) => (v instanceof Uint8Array ? [...v] : v));
    expect(printed).toContain("[sql] begin");
    expect(printed).not.toContain("phrase 1");
    expect(printed).not.toContain(JSON.stringify([...owner(1).encryptionKey]));
  });
});
