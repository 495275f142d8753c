import { beforeAll, expect, test } from "vitest";
import { getOrThrow } from "../core/result.ts";
import { sql } from "../core/sql.ts";
import { createRandomBytes } from "../core/random.ts";
import { recordingConsole } from "../core/sqlite-fixture.ts";
import { appOwner, appSchema, change, ids, loadSqlite, rowsOf, storeDatabase, ts } from "./apply-fixture.ts";
import { applyChanges, timestampIndexWrites } from "./apply.ts";
import { createClock } from "./clock.ts";
import { transactionWithOutbox } from "./outbox.ts";
import { ownerIdToOwnerIdBytes } from "./owner.ts";
import { restampAhead } from "./restamp.ts";
import { createTimestampStorage, type Fingerprint } from "./timestamp-storage.ts";
import { bytesToTimestamp, compareBytes, type TimestampBytes } from "./timestamp.ts";

beforeAll(loadSqlite, 60_000);

const T = 1_750_000_000_000;
const day = 86_400_000;
const limit = T + 300_000;

async function deviceWithClockOnceFast() {
  const sqlite = await storeDatabase();
  const storage = createTimestampStorage(
    { sqlite, random: { next: Math.random } },
    {
      onStorageError: (error) => {
        throw new Error("timestamp index read failed", { cause: error });
      },
    },
  );
  let now = T - 60_000;
  const clock = createClock({ sqlite, randomBytes: createRandomBytes() })(ts(0, 0, 0xaa));
  const deps = { sqlite, dbSchema: appSchema, timestampIndex: timestampIndexWrites({ sqlite }, storage), console: recordingConsole(), clock, appOwnerId: appOwner.id, time: { now: () => now }, timestampConfig: {} };
  const write = (changes: Parameters<ReturnType<typeof applyChanges>>[0]) =>
    getOrThrow(transactionWithOutbox({ sqlite, send: () => undefined })((outbox) => applyChanges(deps)(changes, outbox)));
  // Before the clock ran fast, then a day ahead: an insert, two edits of one column, one of another.
  write([change("recipes", ids[0]!, { title: "Lentil soup", servings: "2" }, { isInsert: true })]);
  now = T + day;
  write([change("recipes", ids[1]!, { title: "Brot" }, { isInsert: true })]);
  write([change("recipes", ids[1]!, { title: "Bread, sourdough" })]);
  write([change("recipes", ids[0]!, { servings: "4–6" })]);
  now = T;
  return { sqlite, storage, clock, write };
}

const history = (sqlite: Awaited<ReturnType<typeof storeDatabase>>) =>
  rowsOf(sqlite, sql`select "id", "column", "value", "timestamp" from quenli_history order by "timestamp", "column";`);

const indexed = (storage: ReturnType<typeof createTimestampStorage>) => {
  const owner = ownerIdToOwnerIdBytes(appOwner.id);
  const size = storage.getSize(owner)!;
  const stamps: TimestampBytes[] = [];
  storage.iterate(owner, 0, size, (t) => {
    stamps.push(t);
    return true;
  });
  return { stamps, fingerprint: storage.fingerprint(owner, 0, size) as Fingerprint };
};

test("changes stamped beyond the limit take new stamps after the rest, in order, each column keeping what it shows", async () => {
  const { sqlite, storage, clock, write } = await deviceWithClockOnceFast();
  const before = rowsOf(sqlite, sql`select "id", "title", "servings" from recipes order by "id";`);
  const kept = history(sqlite).filter((r) => bytesToTimestamp(r.timestamp as Uint8Array).millis < T);

  expect(getOrThrow(restampAhead({ sqlite, clock, dbSchema: appSchema, index: storage })(appOwner.id, T, limit))).toBe(3);

  expect(rowsOf(sqlite, sql`select "id", "title", "servings" from recipes order by "id";`)).toEqual(before);
  const after = history(sqlite);
  expect(after.filter((r) => bytesToTimestamp(r.timestamp as Uint8Array).millis < T)).toEqual(kept);
  const moved = after.filter((r) => bytesToTimestamp(r.timestamp as Uint8Array).millis >= T);
  expect(moved.every((r) => bytesToTimestamp(r.timestamp as Uint8Array).millis === T)).toBe(true);
  // The two titles of one recipe keep their order, so the later still wins.
  expect(moved.filter((r) => r.column === "title").map((r) => r.value)).toEqual(["Brot", "Bread, sourdough"]);
  // The dates the stamps wrote moved with them, in the history and in the row.
  const created = rowsOf(sqlite, sql`select "createdAt", "updatedAt" from recipes where "id" = ${ids[1]!};`)[0]!;
  expect(created.createdAt).toBe(new Date(T).toISOString());
  expect(created.updatedAt).toBe(new Date(T).toISOString());
  expect(rowsOf(sqlite, sql`select "updatedAt" from recipes where "id" = ${ids[0]!};`)[0]!.updatedAt).toBe(new Date(T).toISOString());
  // The index holds exactly the stamps the history holds, in order.
  const stamps = [...new Set(after.map((r) => Buffer.from(r.timestamp as Uint8Array).toString("hex")))].sort();
  const { stamps: inIndex } = indexed(storage);
  expect(inIndex.map((t) => Buffer.from(t).toString("hex"))).toEqual(stamps);
  expect([...inIndex].sort(compareBytes)).toEqual(inIndex);
  // The clock is back beside the last of them, and writing goes on from there.
  expect(clock.get().millis).toBe(T);
  write([change("recipes", ids[0]!, { title: "Lentil soup, spiced" })]);
  expect(clock.get().millis).toBe(T);
  expect(rowsOf(sqlite, sql`select "title" from recipes where "id" = ${ids[0]!};`)[0]!.title).toBe("Lentil soup, spiced");
});

test("nothing beyond the limit: nothing moves, and a second run after a first finds nothing", async () => {
  const { sqlite, storage, clock } = await deviceWithClockOnceFast();
  const restamp = restampAhead({ sqlite, clock, dbSchema: appSchema, index: storage });
  // Read a day later the same stamps are within the limit.
  const farLater = T + day + 1;
  const untouched = history(sqlite);
  expect(getOrThrow(restamp(appOwner.id, farLater, farLater + 300_000))).toBe(0);
  expect(history(sqlite)).toEqual(untouched);
  expect(getOrThrow(restamp(appOwner.id, T, limit))).toBe(3);
  const once = { history: history(sqlite), index: indexed(storage).fingerprint };
  expect(getOrThrow(restamp(appOwner.id, T, limit))).toBe(0);
  expect({ history: history(sqlite), index: indexed(storage).fingerprint }).toEqual(once);
});
