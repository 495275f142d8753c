// The whole database after a fixed, seeded run of local mutations, received
// batches out of order and quarantined values, compared with a digest taken
// from the statement-per-column code this path replaced: the faster path must
// store exactly the same rows, rowids and index nodes.
import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { beforeAll, expect, test } from "vitest";
import type { DbChange, DbSchema } from "../core/changes.ts";
import type { SqliteValue } from "../core/columns.ts";
import { createId, type Id, type OwnerId } from "../core/id.ts";
import type { RandomBytes } from "../core/random.ts";
import { getOrThrow } from "../core/result.ts";
import { ensureDbSchema } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import { recordingConsole } from "../core/sqlite-fixture.ts";
import type { Sqlite } from "../core/sqlite.ts";
import { appOwner, appSchema, change, loadSqlite, otherOwner, storeDatabase, ts } from "./apply-fixture.ts";
import { applyChanges, applyChangesToDb, applyQuarantinedValues, timestampIndexWrites, type ApplyChangesDeps } from "./apply.ts";
import { createClock } from "./clock.ts";
import { transactionWithOutbox, type ChangeMessage } from "./outbox.ts";
import { createTimestampStorage } from "./timestamp-storage.ts";

beforeAll(loadSqlite, 60_000);

// Taken from the statement-per-column code on the same seed.
const expectedDigest = "53c95291f3ab309b6e5abe98f504533f144d3a1a8086c7b6950e380a92927ff1";

/** A small seeded generator (mulberry32): the same run every time. */
const seeded = (seed: number) => {
  let a = seed >>> 0;
  return (): number => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
};

/**
 * Every table's schema and rows, rowids included where a table has them, as
 * lines; without `leftOut`, a column the digest was taken before.
 */
export function databaseImage(sqlite: Sqlite, leftOut?: string): string {
  // Also in the schema table's own rows, where table definitions are cells.
  const definition = (text: string) => (leftOut === undefined ? text : text.replaceAll(`, ${sql.identifier(leftOut).sql} any`, ""));
  const cell = (value: SqliteValue | undefined): string =>
    value instanceof Uint8Array ? `x'${bytesToHex(value)}'` : JSON.stringify(typeof value === "string" ? definition(value) : (value ?? null));
  const tables = getOrThrow(sqlite.exec(sql`select name, wr from pragma_table_list where schema = 'main' and type = 'table' order by name;`)).rows;
  const lines: string[] = getOrThrow(sqlite.exec(sql`select type, name, sql from sqlite_master order by type, name;`)).rows.map(
    (row) => `${String(row.type)} ${String(row.name)} ${definition(String(row.sql))}`,
  );
  for (const { name, wr } of tables) {
    const table = sql.identifier(String(name)).sql;
    const rows = getOrThrow(sqlite.exec({ sql: `select ${wr === 0 ? "rowid as _rowid, " : ""}* from ${table};`, parameters: [] })).rows;
    const cells = rows.map((row) => `${String(name)}: ${Object.entries(row).filter(([k]) => k !== leftOut).map(([k, v]) => `${k}=${cell(v)}`).join(" ")}`);
    lines.push(...cells.sort());
  }
  return lines.join("\n");
}

test("a seeded run of mutations, received batches and quarantined values stores the same database as before", async () => {
  const random = seeded(44);
  const randomBytes: RandomBytes = { create: (n) => Uint8Array.from({ length: n }, () => Math.floor(random() * 256)) };
  const sqlite = await storeDatabase();
  const storage = createTimestampStorage({ sqlite, random: { next: random } }, { onStorageError: (e) => expect.fail(JSON.stringify(e)) });
  let now = 1_750_000_000_000;
  const deps: ApplyChangesDeps = {
    sqlite,
    dbSchema: appSchema,
    timestampIndex: timestampIndexWrites({ sqlite }, storage),
    console: recordingConsole(),
    clock: createClock({ sqlite, randomBytes })(ts(0, 0, 0xaa)),
    appOwnerId: appOwner.id,
    time: { now: () => now },
    timestampConfig: {},
  };
  const ids: Id[] = Array.from({ length: 12 }, () => createId(randomBytes));
  const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
  const values: readonly SqliteValue[] = ["Soup", "Stew", "", 0, 2, -1, 3.5, null, new Uint8Array([1, 2, 3])];
  const columns = { recipes: ["title", "servings", "rating"], tags: ["name", "colour"], menus: ["name"] } as const;
  const randomChange = (): DbChange => {
    const table = pick(["recipes", "recipes", "tags", "menus"] as const);
    const written: Record<string, SqliteValue> = {};
    for (const column of columns[table]) if (random() < 0.6) written[column] = pick(values);
    const isDelete = pick([null, null, true, false]);
    return change(table, pick(ids), written, { isInsert: random() < 0.4, isDelete, ...(random() < 0.2 ? { ownerId: otherOwner.id } : {}) });
  };

  const apply = transactionWithOutbox({ sqlite, send: () => {} });
  const sentMessages: ChangeMessage[] = [];
  for (let batch = 0; batch < 20; batch++) {
    now += 1 + Math.floor(random() * 3);
    const changes = Array.from({ length: 1 + Math.floor(random() * 30) }, randomChange);
    getOrThrow(apply((outbox) => applyChanges(deps)(changes, outbox)));
  }
  // Received batches: timestamps before, between and after the local ones, in any order, some twice.
  const owners: readonly OwnerId[] = [appOwner.id, otherOwner.id];
  for (let batch = 0; batch < 20; batch++) {
    const messages: ChangeMessage[] = Array.from({ length: 1 + Math.floor(random() * 25) }, () => {
      const { ownerId: _, ...body } = randomChange();
      return { timestamp: ts(now - 40 + Math.floor(random() * 80), Math.floor(random() * 3), 1 + Math.floor(random() * 3)), change: body };
    });
    const unique = [...new Map(messages.map((m) => [`${m.timestamp.millis} ${m.timestamp.counter} ${m.timestamp.nodeId}`, m])).values()];
    if (batch % 4 === 3) unique.push(...sentMessages.slice(0, 5));
    sentMessages.push(...unique.slice(0, 3));
    getOrThrow(sqlite.transaction(() => applyChangesToDb(deps)(pick(owners), unique)));
  }
  // The schema grows: the held values of the new table and column land.
  const grown: DbSchema = { tables: { ...appSchema.tables, menus: new Set(["name"]), recipes: new Set(["title", "servings", "rating"]) }, indexes: [] };
  getOrThrow(sqlite.transaction(() => {
    getOrThrow(ensureDbSchema({ sqlite })(grown));
    return applyQuarantinedValues({ sqlite, dbSchema: grown })();
  }));

  // The digest is older than the inserting timestamp; everything else must be as it was.
  const image = databaseImage(sqlite, "createdTimestamp");
  expect(image).toContain("quenli_message_quarantine: ");
  expect(image).toContain("menus: ");
  expect(bytesToHex(sha256(new TextEncoder().encode(image)))).toBe(expectedDigest);

  // Whatever the order of arrival, a row's inserting timestamp is the one its createdAt is the date of.
  let inserted = 0;
  for (const table of ["recipes", "tags", "menus"]) {
    const rows = getOrThrow(sqlite.exec({ sql: `select "createdAt", "createdTimestamp" from ${table};`, parameters: [] })).rows;
    for (const { createdAt, createdTimestamp } of rows) {
      expect(createdTimestamp === null, `${table} ${String(createdAt)}`).toBe(createdAt === null);
      if (typeof createdTimestamp !== "string") continue;
      inserted++;
      expect(createdTimestamp).toMatch(/^[0-9A-F]{32}$/);
      expect(new Date(parseInt(createdTimestamp.slice(0, 12), 16)).toISOString()).toBe(createdAt);
    }
  }
  expect(inserted).toBeGreaterThan(5);
});
