// Test helpers for applying changes: a store database in memory with a small
// application schema, readable timestamps, and a dump of every table.
import { bytesToHex } from "@noble/hashes/utils.js";
import { onTestFinished } from "vitest";
import type { DbChange, DbSchema } from "../core/changes.ts";
import type { SqliteValue } from "../core/columns.ts";
import { createId, type Id } from "../core/id.ts";
import { getOrThrow } from "../core/result.ts";
import { ensureDbSchema } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import { createSqliteDriver } from "../core/sqlite-driver.ts";
import { memorySqlite, recordingConsole } from "../core/sqlite-fixture.ts";
import { createSqlite, type Sqlite } from "../core/sqlite.ts";
import { createQuarantineTable, createStoreTables } from "../worker/store-tables.ts";
import { createAppOwner, type AppOwner } from "./owner.ts";
import { createTimestampStorageTables } from "./timestamp-storage.ts";
import { createTimestamp, timestampToBytes, type Counter, type Millis, type NodeId, type Timestamp } from "./timestamp.ts";

export const appSchema: DbSchema = {
  tables: { recipes: new Set(["title", "servings"]), tags: new Set(["name"]) },
  indexes: [],
};

export const appOwner: AppOwner = createAppOwner(new Uint8Array(32).fill(7));
export const otherOwner: AppOwner = createAppOwner(new Uint8Array(32).fill(9));

/** A timestamp that reads as what it is: millis, counter, and a node numbered 0 to 255. */
export const ts = (millis: number, counter = 0, node = 1): Timestamp =>
  createTimestamp({
    millis: millis as Millis,
    counter: counter as Counter,
    nodeId: node.toString(16).padStart(16, "0") as NodeId,
  });

export const ids: readonly Id[] = Array.from({ length: 4 }, () => createId());

export const change = (table: string, id: Id, values: Record<string, SqliteValue>, more: Partial<DbChange> = {}): DbChange =>
  ({ table, id, values, isInsert: false, isDelete: null, ...more }) as DbChange;

/** Loads SQLite once before a file's tests, so the first test does not pay for it under a loaded machine. */
export const loadSqlite = async (): Promise<void> => (await createSqliteDriver("Test", { memory: true })).dispose();

/** An in-memory database whose driver throws, before running it, every statement that `fails` picks. */
export async function faultySqlite(fails: (sqlText: string) => boolean): Promise<Sqlite> {
  const driver = await createSqliteDriver("Test", { memory: true });
  const sqlite = getOrThrow(
    await createSqlite({
      console: recordingConsole(),
      createSqliteDriver: async () => ({
        ...driver,
        exec: (query, isMutation) => {
          if (fails(query.sql)) throw new Error("injected failure");
          return driver.exec(query, isMutation);
        },
      }),
    })("Test"),
  );
  onTestFinished(() => sqlite.dispose());
  return sqlite;
}

/** Sets up the store's tables and `schema`'s tables as the worker's start leaves them. */
export function setUpStore(sqlite: Sqlite, schema: DbSchema = appSchema): Sqlite {
  getOrThrow(createStoreTables({ sqlite, createTimestampStorageTables })(appOwner, timestampToBytes(ts(0))));
  getOrThrow(ensureDbSchema({ sqlite })(schema));
  getOrThrow(createQuarantineTable({ sqlite }));
  return sqlite;
}

/** A fresh in-memory store database. */
export const storeDatabase = async (schema: DbSchema = appSchema): Promise<Sqlite> => setUpStore(await memorySqlite(), schema);

const cell = (value: SqliteValue | undefined): string =>
  value instanceof Uint8Array ? `x'${bytesToHex(value)}'` : JSON.stringify(value ?? null);

/** Every table's rows as sorted lines, so two databases compare whatever order rows were written in. */
export function dumpTables(sqlite: Sqlite): Record<string, string[]> {
  const tables = getOrThrow(sqlite.exec(sql`select name from sqlite_master where type = 'table' order by name;`)).rows;
  const dump: Record<string, string[]> = {};
  for (const { name } of tables) {
    const rows = getOrThrow(sqlite.exec({ sql: `select * from ${sql.identifier(String(name)).sql};`, parameters: [] })).rows;
    dump[String(name)] = rows
      .map((row) => Object.entries(row).map(([k, v]) => `${k}=${cell(v)}`).join(" "))
      .sort();
  }
  return dump;
}

export const rowsOf = (sqlite: Sqlite, query: ReturnType<typeof sql>) => getOrThrow(sqlite.exec(query)).rows;
