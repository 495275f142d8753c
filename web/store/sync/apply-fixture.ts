// Test helpers for applying changes: a store database in memory with a small
// application schema, readable timestamps, and a dump of every table.
import { bytesToHex } from "@noble/hashes/utils.js";
import type { DbChange, DbSchema } from "../engine/changes.ts";
import type { SqliteValue } from "../engine/columns.ts";
import { createId, type Id } from "../engine/id.ts";
import { getOrThrow, ok } from "../engine/result.ts";
import { ensureDbSchema } from "../engine/schema.ts";
import { sql } from "../engine/sql.ts";
import { memorySqlite } from "../engine/sqlite-fixture.ts";
import type { Sqlite } from "../engine/sqlite.ts";
import { createQuarantineTable, createStoreTables } from "../engine/store-tables.ts";
import { createAppOwner, type AppOwner } from "./owner.ts";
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

/** A store database as the worker's start leaves it, with `schema`'s tables. */
export async function storeDatabase(
  schema: DbSchema = appSchema,
  createTimestampStorageTables: Parameters<typeof createStoreTables>[0]["createTimestampStorageTables"] = () => ok(),
): Promise<Sqlite> {
  const sqlite = await memorySqlite();
  getOrThrow(createStoreTables({ sqlite, createTimestampStorageTables })(appOwner, timestampToBytes(ts(0))));
  getOrThrow(ensureDbSchema({ sqlite })(schema));
  getOrThrow(createQuarantineTable({ sqlite }));
  return sqlite;
}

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
