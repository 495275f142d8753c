import fc from "fast-check";
import { beforeAll, describe, expect, test } from "vitest";
import type { DbChange, DbSchema } from "../core/changes.ts";
import type { SqliteValue } from "../core/columns.ts";
import { createId, type OwnerId } from "../core/id.ts";
import { getOrThrow } from "../core/result.ts";
import { ensureDbSchema } from "../core/schema.ts";
import { sql } from "../core/sql.ts";
import { recordingConsole } from "../core/sqlite-fixture.ts";
import type { Sqlite } from "../core/sqlite.ts";
import { appOwner, appSchema, change, dumpTables, faultySqlite, ids, loadSqlite, otherOwner, rowsOf, setUpStore, storeDatabase, ts } from "./apply-fixture.ts";
import { applyChanges, applyChangesToDb, applyQuarantinedValues, timestampIndexWrites, type ApplyChangesDeps } from "./apply.ts";
import { createClock } from "./clock.ts";
import { transactionWithOutbox, type ChangeMessage, type OutgoingGroup } from "./outbox.ts";
import { ownerIdToOwnerIdBytes } from "./owner.ts";
import { createTimestampStorage } from "./timestamp-storage.ts";
import { bytesToTimestamp, timestampToBytes, timestampToDateIso, type Timestamp } from "./timestamp.ts";
import { createRandomBytes } from "../core/random.ts";

beforeAll(loadSqlite, 60_000);

const wallClock = 1_750_000_000_000;

/** Bytes as SQLite's `hex` writes them. */
const hex = (bytes: Uint8Array): string => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("").toUpperCase();
const localNode = 0xaa;

/** Everything `applyChanges` needs, over `sqlite`, with the real timestamp index. */
function syncDeps(sqlite: Sqlite, now: () => number = () => wallClock, schema: DbSchema = appSchema) {
  const storage = createTimestampStorage(
    { sqlite, random: { next: Math.random } },
    {
      onStorageError: (error) => {
        throw new Error("timestamp index read failed", { cause: error });
      },
    },
  );
  const deps: ApplyChangesDeps = {
    sqlite,
    dbSchema: schema,
    timestampIndex: timestampIndexWrites({ sqlite }, storage),
    console: recordingConsole(),
    clock: createClock({ sqlite, randomBytes: createRandomBytes() })(ts(0, 0, localNode)),
    appOwnerId: appOwner.id,
    time: { now },
    timestampConfig: {},
  };
  return { ...deps, storage };
}

type Deps = ReturnType<typeof syncDeps>;

/** One mutation as the store worker runs it: one transaction, sent after commit. */
function mutate(deps: Deps, changes: readonly DbChange[]) {
  const sent: OutgoingGroup[] = [];
  const result = transactionWithOutbox({ sqlite: deps.sqlite, send: (g) => sent.push(g) })((outbox) => applyChanges(deps)(changes, outbox));
  return { result, sent };
}

const receive = (deps: Deps, ownerId: OwnerId, messages: readonly ChangeMessage[]) =>
  getOrThrow(deps.sqlite.transaction(() => applyChangesToDb(deps)(ownerId, messages)));

/** The owner's timestamp index as the relay would see it: its size and its whole fingerprint. */
function indexOf(deps: Deps, ownerId: OwnerId) {
  const bytes = ownerIdToOwnerIdBytes(ownerId);
  const size = deps.storage.getSize(bytes);
  return { size, fingerprint: size === null ? null : deps.storage.fingerprint(bytes, 0, size) };
}

const recipes = (sqlite: Sqlite) => rowsOf(sqlite, sql`select * from recipes order by "ownerId", "id";`);

describe("applyChanges", () => {
  test("each change takes the next clock timestamp and joins its owner's group, which is sent after commit", async () => {
    const deps = syncDeps(await storeDatabase());
    const a = change("recipes", ids[0]!, { title: "Soup" }, { isInsert: true });
    const b = change("recipes", ids[1]!, { title: "Stew" }, { ownerId: otherOwner.id });
    const c = change("tags", ids[2]!, { name: "quick" }, { isDelete: true });
    const { result, sent } = mutate(deps, [a, b, c]);
    expect(result.ok).toBe(true);

    const stamp = (counter: number) => ts(wallClock, counter, localNode);
    const { ownerId: _, ...bWithoutOwner } = b;
    expect(sent).toEqual([
      { ownerId: appOwner.id, messages: [{ timestamp: stamp(0), change: a }, { timestamp: stamp(2), change: c }] },
      { ownerId: otherOwner.id, messages: [{ timestamp: stamp(1), change: bWithoutOwner }] },
    ]);
    expect(deps.clock.get()).toEqual(stamp(2));
    const stored = rowsOf(deps.sqlite, sql`select clock from quenli_config;`)[0]!.clock as Uint8Array;
    expect(bytesToTimestamp(stored)).toEqual(stamp(2));

    const date = timestampToDateIso(stamp(0));
    expect(recipes(deps.sqlite)).toEqual(
      [
        { id: ids[0], createdAt: date, createdTimestamp: hex(timestampToBytes(stamp(0))), updatedAt: null, isDeleted: null, ownerId: appOwner.id, title: "Soup", servings: null },
        { id: ids[1], createdAt: null, createdTimestamp: null, updatedAt: date, isDeleted: null, ownerId: otherOwner.id, title: "Stew", servings: null },
      ].sort((x, y) => (x.ownerId + x.id < y.ownerId + y.id ? -1 : 1)),
    );
    expect(rowsOf(deps.sqlite, sql`select "isDeleted" from tags;`)).toEqual([{ isDeleted: 1 }]);
    expect(indexOf(deps, appOwner.id).size).toBe(2);
    expect(indexOf(deps, otherOwner.id).size).toBe(1);
  });

  test("the device's own change coming back from the relay changes nothing", async () => {
    const deps = syncDeps(await storeDatabase());
    const { sent } = mutate(deps, [change("recipes", ids[0]!, { title: "Soup", servings: 2 }, { isInsert: true })]);
    mutate(deps, [change("recipes", ids[0]!, { title: "Soup, better" })]);
    const before = dumpTables(deps.sqlite);
    receive(deps, appOwner.id, sent[0]!.messages);
    expect(dumpTables(deps.sqlite)).toEqual(before);
  });

  test("a received change applied twice leaves one history row per value and the tables as they were", async () => {
    const deps = syncDeps(await storeDatabase());
    const messages = [{ timestamp: ts(wallClock - 5, 0, 3), change: change("recipes", ids[0]!, { title: "Soup", rating: 4 }) }];
    receive(deps, appOwner.id, messages);
    const before = dumpTables(deps.sqlite);
    receive(deps, appOwner.id, messages);
    expect(dumpTables(deps.sqlite)).toEqual(before);
    expect(rowsOf(deps.sqlite, sql`select count(*) as n from quenli_history;`)).toEqual([{ n: 2 }]);
  });

  test("a change to an unknown table waits whole in the quarantine and lands when a later schema has the table", async () => {
    const deps = syncDeps(await storeDatabase());
    const timestamp = ts(wallClock - 5, 0, 3);
    receive(deps, appOwner.id, [{ timestamp, change: change("menus", ids[0]!, { name: "Brunch" }, { isInsert: true }) }]);
    expect(rowsOf(deps.sqlite, sql`select "column" from quenli_message_quarantine order by "column";`)).toEqual([
      { column: "createdAt" },
      { column: "name" },
    ]);
    // Its timestamp is indexed already, so reconciliation offers it to the relay.
    expect(indexOf(deps, appOwner.id).size).toBe(1);

    const grown: DbSchema = { tables: { ...appSchema.tables, menus: new Set(["name"]) }, indexes: [] };
    getOrThrow(ensureDbSchema({ sqlite: deps.sqlite })(grown));
    getOrThrow(applyQuarantinedValues({ sqlite: deps.sqlite, dbSchema: grown })());
    expect(rowsOf(deps.sqlite, sql`select "id", "name", "createdAt" from menus;`)).toEqual([
      { id: ids[0], name: "Brunch", createdAt: timestampToDateIso(timestamp) },
    ]);
    expect(rowsOf(deps.sqlite, sql`select count(*) as n from quenli_message_quarantine;`)).toEqual([{ n: 0 }]);
  });

  test("a value for an unknown column is quarantined while the known ones are written, and lands once the column exists", async () => {
    const deps = syncDeps(await storeDatabase());
    const { result } = mutate(deps, [change("recipes", ids[0]!, { title: "Soup", rating: 5 }, { isInsert: true })]);
    expect(result.ok).toBe(true);
    expect(recipes(deps.sqlite)[0]).toMatchObject({ title: "Soup" });
    expect(rowsOf(deps.sqlite, sql`select "column", "value" from quenli_message_quarantine;`)).toEqual([{ column: "rating", value: 5 }]);

    const grown: DbSchema = { tables: { ...appSchema.tables, recipes: new Set(["title", "servings", "rating"]) }, indexes: [] };
    getOrThrow(ensureDbSchema({ sqlite: deps.sqlite })(grown));
    getOrThrow(applyQuarantinedValues({ sqlite: deps.sqlite, dbSchema: grown })());
    expect(rowsOf(deps.sqlite, sql`select "title", "rating" from recipes;`)).toEqual([{ title: "Soup", rating: 5 }]);
  });
});

describe("a local write against the history", () => {
  // The history already holds received values stamped as given, for the app
  // owner or another, while this device's clock (at `clockAt`) knows nothing
  // of them: a clock set back, or a received stamp ahead of it. The local
  // batch then writes the title twice and the servings once; each column keeps
  // the newest value by stamp, whichever path the batch takes.
  test.each<[string, { readonly owner: OwnerId; readonly stamp: Timestamp }[], number, { title: string; servings: number | null; titles: number }]>([
    ["nothing received", [], wallClock, { title: "local 2", servings: 4, titles: 2 }],
    ["an older received stamp", [{ owner: appOwner.id, stamp: ts(wallClock - 1, 9, 3) }], wallClock, { title: "local 2", servings: 4, titles: 3 }],
    ["a received stamp ahead of the local clock", [{ owner: appOwner.id, stamp: ts(wallClock + 60_000, 0, 3) }], wallClock, { title: "received", servings: 1, titles: 3 }],
    ["the local clock set back a day", [{ owner: appOwner.id, stamp: ts(wallClock, 5, 3) }], wallClock - 86_400_000, { title: "received", servings: 1, titles: 3 }],
    // Equal millis and counter, a lower node: the received stamp is older.
    ["a received stamp level with the first local one", [{ owner: appOwner.id, stamp: ts(wallClock, 0, 1) }], wallClock, { title: "local 2", servings: 4, titles: 3 }],
    // The local batch's first stamp exactly: the first writer of a stamp stays,
    // and the history keeps one value per stamp.
    ["the very stamp of the first local change", [{ owner: appOwner.id, stamp: ts(wallClock, 0, localNode) }], wallClock, { title: "local 2", servings: 1, titles: 2 }],
    // Between the batch's stamps: the later local title wins, the servings written first lose.
    ["a received stamp inside the batch", [{ owner: appOwner.id, stamp: ts(wallClock, 0, 0xff) }], wallClock, { title: "local 2", servings: 1, titles: 3 }],
    ["a newer stamp of another owner only", [{ owner: otherOwner.id, stamp: ts(wallClock + 60_000, 0, 3) }], wallClock, { title: "local 2", servings: 4, titles: 3 }],
  ])("with %s, each column keeps its newest value", async (_case, received, clockAt, expected) => {
    const deps = syncDeps(await storeDatabase(), () => clockAt);
    for (const { owner, stamp } of received)
      receive(deps, owner, [{ timestamp: stamp, change: change("recipes", ids[0]!, { title: "received", servings: 1 }) }]);
    const { result } = mutate(deps, [
      change("recipes", ids[0]!, { title: "local 1", servings: 4 }),
      change("recipes", ids[0]!, { title: "local 2" }),
    ]);
    expect(result.ok).toBe(true);
    const { titles, ...row } = expected;
    expect(rowsOf(deps.sqlite, sql`select "title", "servings" from recipes where "ownerId" = ${appOwner.id};`)).toEqual([row]);
    // The history holds the losing values too.
    expect(rowsOf(deps.sqlite, sql`select count(*) as n from quenli_history where "column" = 'title';`)).toEqual([{ n: titles }]);
  });
});

describe("the inserting timestamp", () => {
  const insert = (title: string) => change("recipes", ids[0]!, { title }, { isInsert: true });
  const stampOf = (sqlite: Sqlite) => rowsOf(sqlite, sql`select "createdAt", "createdTimestamp" from recipes;`);
  const kept = (t: Timestamp) => ({ createdAt: timestampToDateIso(t), createdTimestamp: hex(timestampToBytes(t)) });
  // Each case receives its messages in order; the row keeps the timestamp whose createdAt won.
  test.each<[string, ChangeMessage[], Timestamp]>([
    ["an insert writes it with createdAt", [{ timestamp: ts(10, 3, 2), change: insert("a") }], ts(10, 3, 2)],
    ["an older insert of the same row loses with its createdAt", [{ timestamp: ts(20), change: insert("a") }, { timestamp: ts(10), change: insert("b") }], ts(20)],
    ["a newer insert replaces both", [{ timestamp: ts(10), change: insert("a") }, { timestamp: ts(10, 1), change: insert("b") }], ts(10, 1)],
    ["an update leaves it", [{ timestamp: ts(10), change: insert("a") }, { timestamp: ts(30), change: change("recipes", ids[0]!, { title: "c" }) }], ts(10)],
  ])("%s", async (_rule, messages, expected) => {
    const deps = syncDeps(await storeDatabase());
    receive(deps, appOwner.id, messages);
    expect(stampOf(deps.sqlite)).toEqual([kept(expected)]);
  });

  test("rows of one mutation share createdAt and read back in write order by it", async () => {
    const deps = syncDeps(await storeDatabase());
    const made = Array.from({ length: 30 }, (_, i) => ({ id: createId(), title: `line ${29 - i}` }));
    mutate(deps, made.map(({ id, title }) => change("recipes", id, { title }, { isInsert: true })));
    const read = rowsOf(deps.sqlite, sql`select "title", "createdAt" from recipes order by "createdAt", "createdTimestamp";`);
    expect(new Set(read.map((row) => row.createdAt)).size).toBe(1);
    expect(read.map((row) => row.title)).toEqual(made.map((row) => row.title));
  });

  test("a quarantined createdAt that lands later brings its timestamp", async () => {
    const before: DbSchema = { tables: { tags: new Set(["name"]) }, indexes: [] };
    const deps = syncDeps(await storeDatabase(before), undefined, before);
    receive(deps, appOwner.id, [{ timestamp: ts(10, 4), change: insert("Soup") }]);
    getOrThrow(ensureDbSchema(deps)(appSchema));
    getOrThrow(applyQuarantinedValues({ sqlite: deps.sqlite, dbSchema: appSchema })());
    expect(stampOf(deps.sqlite)).toEqual([kept(ts(10, 4))]);
  });
});

describe("convergence", () => {
  // Small pools, so that changes often meet on the same row and column.
  const tables = ["recipes", "tags", "menus"] as const;
  const columns = ["title", "servings", "name", "rating"] as const;
  const value: fc.Arbitrary<SqliteValue> = fc.oneof(
    fc.constantFrom("a", "b", ""),
    fc.integer({ min: -2, max: 2 }),
    fc.constant(null),
    fc.constant(new Uint8Array([1, 2])),
  );
  const message = fc.record({
    owner: fc.constantFrom(appOwner.id, otherOwner.id),
    timestamp: fc.record({ millis: fc.integer({ min: 1, max: 6 }), counter: fc.integer({ min: 0, max: 2 }), node: fc.integer({ min: 1, max: 3 }) }),
    table: fc.constantFrom(...tables),
    id: fc.constantFrom(ids[0]!, ids[1]!),
    values: fc.dictionary(fc.constantFrom(...columns), value, { maxKeys: 3 }),
    isInsert: fc.boolean(),
    isDelete: fc.constantFrom(null, true, false),
  });
  // Timestamps are unique per owner, as real ones are: each names one change.
  const messages = fc.uniqueArray(message, {
    maxLength: 14,
    selector: (m) => `${m.owner} ${m.timestamp.millis} ${m.timestamp.counter} ${m.timestamp.node}`,
  });

  type Generated = typeof message extends fc.Arbitrary<infer T> ? T : never;
  const toMessage = (m: Generated): ChangeMessage => ({
    timestamp: ts(m.timestamp.millis, m.timestamp.counter, m.timestamp.node),
    change: change(m.table, m.id, m.values, { isInsert: m.isInsert, isDelete: m.isDelete }),
  });

  // Two databases reused across runs: emptied before each, they start as new ones do.
  const emptied = ["recipes", "tags", "quenli_history", "quenli_message_quarantine", "quenli_timestamp", "quenli_usage"];
  function applyInBatches(deps: Deps, batches: readonly (readonly Generated[])[]) {
    for (const table of emptied) getOrThrow(deps.sqlite.exec({ sql: `delete from ${table};`, parameters: [] }));
    for (const batch of batches) {
      for (const owner of [appOwner.id, otherOwner.id]) {
        const own = batch.filter((m) => m.owner === owner).map(toMessage);
        if (own.length > 0) receive(deps, owner, own);
      }
    }
    // Node levels are drawn at random, so the index is compared by what it answers.
    const { quenli_timestamp: _nodes, ...dump } = dumpTables(deps.sqlite);
    return { dump, index: [indexOf(deps, appOwner.id), indexOf(deps, otherOwner.id)] };
  }

  test("any order and batching of the same changes gives the same tables, history, quarantine and index", async () => {
    const one = syncDeps(await storeDatabase());
    const other = syncDeps(await storeDatabase());
    fc.assert(
      fc.property(
        messages.chain((all) =>
          fc.tuple(
            fc.constant(all),
            fc.shuffledSubarray(all, { minLength: all.length, maxLength: all.length }),
            fc.array(fc.integer({ min: 1, max: 4 }), { minLength: all.length, maxLength: all.length }),
          ),
        ),
        ([all, shuffled, cuts]) => {
          // The shuffled changes arrive in batches of 1 to 4.
          const batches: Generated[][] = [];
          for (let i = 0; i < shuffled.length; ) {
            const size = cuts[batches.length]!;
            batches.push(shuffled.slice(i, i + size));
            i += size;
          }
          expect(applyInBatches(other, batches)).toEqual(applyInBatches(one, [all]));
        },
      ),
      { numRuns: 100 },
    );
  }, 60_000);
});

describe("a failed batch", () => {
  /** A store database whose statement number `n` (counted from `arm`) fails. */
  async function faultyStore() {
    let calls = 0;
    let failAt = Infinity;
    const sqlite = setUpStore(await faultySqlite(() => ++calls === failAt));
    return {
      sqlite,
      arm: (n: number) => {
        calls = 0;
        failAt = n;
      },
      calls: () => calls,
      dispose: () => sqlite.dispose(),
    };
  }

  // Two owners, an unknown column, an insert and a delete: every kind of statement runs.
  const batch = [
    change("recipes", ids[0]!, { title: "Soup, better", rating: 2 }),
    change("recipes", ids[1]!, { title: "Stew" }, { isInsert: true, ownerId: otherOwner.id }),
    change("tags", ids[2]!, { name: "quick" }, { isDelete: true }),
  ];

  async function storeWithHistory() {
    const store = await faultyStore();
    const deps = syncDeps(store.sqlite);
    expect(mutate(deps, [change("recipes", ids[0]!, { title: "Soup" }, { isInsert: true })]).result.ok).toBe(true);
    return { store, deps };
  }

  test("whichever statement fails, tables, history, index, usage and clock stay as they were and nothing is sent", async () => {
    const counting = await storeWithHistory();
    counting.store.arm(Infinity);
    expect(mutate(counting.deps, batch).result.ok).toBe(true);
    const statements = counting.store.calls();
    counting.store.dispose();

    // From 2: a failing "begin" is the transaction's own case and leaves nothing to undo.
    for (let n = 2; n <= statements; n++) {
      const { store, deps } = await storeWithHistory();
      const before = dumpTables(store.sqlite);
      const clock: Timestamp = deps.clock.get();
      store.arm(n);
      const { result, sent } = mutate(deps, batch);
      expect(result, `statement ${n}`).toMatchObject({ ok: false, error: { type: "SqliteError" } });
      store.arm(Infinity);
      expect(dumpTables(store.sqlite), `statement ${n}`).toEqual(before);
      expect(deps.clock.get()).toEqual(clock);
      expect(sent).toEqual([]);
      store.dispose();
    }
  });

  test("a wall clock set back a day after writing still writes, stamped after the stored clock", async () => {
    const { store, deps } = await storeWithHistory();
    const clock = deps.clock.get();
    const late = { ...deps, time: { now: () => wallClock - 86_400_000 } };
    const { result, sent } = mutate(late, batch);
    expect(result.ok).toBe(true);
    expect(store.sqlite.exec(sql`select "title" from "recipes" where "id" = ${ids[0]!};`)).toMatchObject({ ok: true, value: { rows: [{ title: "Soup, better" }] } });
    const stamps = sent.flatMap((group) => group.messages.map((m) => m.timestamp));
    expect(stamps.map((t) => t.millis)).toEqual([clock.millis, clock.millis, clock.millis]);
    expect(stamps.map((t) => t.counter).sort((a, b) => a - b)).toEqual([clock.counter + 1, clock.counter + 2, clock.counter + 3]);
    store.dispose();
  });

  test.each([
    ["a wall clock outside the timestamp range", () => -1, "TimestampTimeOutOfRangeError"],
  ])("a clock error (%s) fails the mutation before anything is written", async (_case, now, type) => {
    const { store, deps } = await storeWithHistory();
    const before = dumpTables(store.sqlite);
    const clock = deps.clock.get();
    const late = { ...deps, time: { now } };
    const { result, sent } = mutate(late, batch);
    expect(result).toMatchObject({ ok: false, error: { type } });
    expect(dumpTables(store.sqlite)).toEqual(before);
    expect(deps.clock.get()).toEqual(clock);
    expect(sent).toEqual([]);
    store.dispose();
  });
});
