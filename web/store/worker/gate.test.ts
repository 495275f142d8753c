import sqlite3InitModule from "@sqlite.org/sqlite-wasm";
import { describe, expect, test } from "vitest";
import type { DbSchema } from "../core/changes.ts";
import type { DbWorkerConfig, DbWorkerInput, DbWorkerOutput, Query, QueryPatch } from "./messages.ts";
import { createStoreWorkerGate } from "./gate.ts";
import { diffRows } from "./row-diff.ts";
import { retryOpening } from "./start.ts";
import type { SyncPort } from "../sync/port.ts";
import { createId, type Id } from "../core/id.ts";
import { createQueryKey, parseQueryKey } from "./query-key.ts";
import { createRandomBytes } from "../core/random.ts";
import { ok } from "../core/result.ts";
import { sql } from "../core/sql.ts";
import { createSqliteDriver } from "../core/sqlite-driver.ts";
import { recordingConsole } from "../core/sqlite-fixture.ts";
import type { CreateSqliteDriver, SqliteRow } from "../core/sqlite.ts";
import { createTime } from "../core/time.ts";
import type { Mnemonic } from "../core/refinements.ts";
import { createStoreSyncPort, type RelayPort } from "../sync/worker-sync.ts";
import type { OutgoingGroup } from "../sync/outbox.ts";

const schema: DbSchema = { tables: { notes: new Set(["body", "pinned"]), _drafts: new Set(["body"]) }, indexes: [] };
const config: DbWorkerConfig = { name: "Test", transports: [], maxDrift: 300_000, enableLogging: false, inMemory: true };

const directSync = createStoreSyncPort();

/** A relay port that keeps what it was handed. */
function recordingRelay() {
  const sent: OutgoingGroup[] = [];
  const port = () => ok<RelayPort>({ send: (group) => void sent.push(group), useOwner: () => undefined, dispose: () => undefined });
  return { sent, port };
}

function worker(sync: SyncPort = directSync, driver: CreateSqliteDriver = createSqliteDriver) {
  const console = recordingConsole();
  const gate = createStoreWorkerGate({
    console,
    createSqliteDriver: driver,
    randomBytes: createRandomBytes(),
    time: createTime(),
    random: { next: Math.random },
    sync,
  });
  const out: DbWorkerOutput[] = [];
  let arrived: () => void = () => undefined;
  gate.onMessage((message) => {
    out.push(message);
    arrived();
  });
  const send = (message: DbWorkerInput) => gate.postMessage(message);
  /** Waits until `count` messages have come out in all. */
  const until = (count: number) =>
    new Promise<DbWorkerOutput[]>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`only ${out.length} of ${count} messages: ${JSON.stringify(out)}`)), 2000);
      arrived = () => {
        if (out.length >= count) {
          clearTimeout(timer);
          resolve(out);
        }
      };
      arrived();
    });
  return { send, out, until, console };
}

const tabId = createId();
const key = (text: string, ...parameters: (string | number | null | Uint8Array)[]): Query => createQueryKey({ sql: text, parameters });
const notesQuery = key(`select "id", "body" from "notes" order by "body"`);
const insert = (id: Id, body: string, table = "notes") => ({ table, id, values: { body }, isInsert: true, isDelete: null });
const mutate = (changes: unknown[], subscribedQueries: Query[] = [notesQuery], onCompleteIds: Id[] = [createId()]): DbWorkerInput =>
  ({ type: "mutate", tabId, changes, onCompleteIds, subscribedQueries }) as DbWorkerInput;

/** Opens a database image on a fresh connection and runs one query on it. */
async function readImageOf(file: Uint8Array, text: string): Promise<unknown[]> {
  const sqlite3 = await sqlite3InitModule();
  const db = new sqlite3.oo1.DB(":memory:", "c");
  try {
    const pointer = sqlite3.wasm.allocFromTypedArray(file);
    const { capi } = sqlite3;
    const rc = capi.sqlite3_deserialize(db.pointer!, "main", pointer, file.length, file.length, capi.SQLITE_DESERIALIZE_FREEONCLOSE | capi.SQLITE_DESERIALIZE_RESIZEABLE);
    expect(rc).toBe(0);
    return db.exec({ sql: text, rowMode: "object", returnValue: "resultRows" });
  } finally {
    db.close();
  }
}

async function started(driver?: CreateSqliteDriver) {
  const w = worker(directSync, driver);
  w.send({ type: "init", config, dbSchema: schema });
  w.send({ type: "getAppOwner" });
  await w.until(1);
  w.out.length = 0;
  return w;
}

describe("the gate", () => {
  test("messages sent before init are answered after the start, in their order", async () => {
    const w = worker();
    const [a, b] = [createId(), createId()];
    w.send({ type: "query", requestId: createId(), tabId, queries: [notesQuery] });
    w.send(mutate([insert(a, "apple")], [notesQuery], [b]));
    w.send({ type: "getAppOwner" });
    w.send({ type: "init", config, dbSchema: schema });
    const out = await w.until(4);
    expect(out.map((m) => m.type)).toEqual(["onQueryPatches", "onQueryPatches", "refreshQueries", "onGetAppOwner"]);
    expect(out[0]).toEqual({ type: "onQueryPatches", tabId, queryPatches: [{ query: notesQuery, patches: [{ op: "replaceAll", value: [] }] }], onCompleteIds: [] });
    expect(out[1]).toEqual({
      type: "onQueryPatches",
      tabId,
      queryPatches: [{ query: notesQuery, patches: [{ op: "replaceAll", value: [{ id: a, body: "apple" }] }] }],
      onCompleteIds: [b],
    });
    expect(out[2]).toEqual({ type: "refreshQueries", tabId });
  });

  test("a second init changes nothing: not the schema, not the owner", async () => {
    const w = worker();
    w.send({ type: "init", config, dbSchema: schema });
    w.send({ type: "init", config: { ...config, name: "Other" }, dbSchema: { tables: { extra: new Set(["x"]) }, indexes: [] } });
    w.send({ type: "getAppOwner" });
    w.send({ type: "query", requestId: createId(), tabId, queries: [key(`select name from sqlite_master where name = 'extra'`)] });
    const out = await w.until(2);
    w.send({ type: "getAppOwner" });
    await w.until(3);
    expect(out.map((m) => m.type)).toEqual(["onGetAppOwner", "onQueryPatches", "onGetAppOwner"]);
    expect(out[1]).toMatchObject({ queryPatches: [{ patches: [{ op: "replaceAll", value: [] }] }] });
    expect(out[2]).toEqual(out[0]);
  });

  test("a failed start leaves the worker mute but for its one error", async () => {
    const w = worker();
    w.send({ type: "init", config: { ...config, name: "not a store name" }, dbSchema: schema });
    w.send({ type: "getAppOwner" });
    const out = await w.until(1);
    w.send({ type: "init", config, dbSchema: schema });
    w.send({ type: "getAppOwner" });
    await new Promise((r) => setTimeout(r, 50));
    expect(out).toHaveLength(1);
    expect(out[0]).toMatchObject({ type: "onError", error: { type: "SqliteError" } });
  });

  test("a start whose sync fails rolls the opening back and reports that error", async () => {
    const w = worker({ ...directSync, applyQuarantinedValues: () => ({ ok: false, error: { type: "StorageWriteError", ownerId: "x" as never } }) });
    w.send({ type: "init", config, dbSchema: schema });
    expect(await w.until(1)).toEqual([{ type: "onError", error: { type: "StorageWriteError", ownerId: "x" } }]);
  });

  test("a handler that throws and a message without a handler both reach the page as a TransferableError", async () => {
    const w = await started();
    w.send({ type: "useOwner", use: true, owner: null } as unknown as DbWorkerInput);
    w.send({ type: "nonsense" } as unknown as DbWorkerInput);
    const out = await w.until(2);
    expect(out.map((m) => m.type === "onError" && m.error.type)).toEqual(["TransferableError", "TransferableError"]);
    expect(JSON.stringify(out[1])).toContain("nonsense");
  });
});

describe("opening again while the file is busy", () => {
  const busy = Object.assign(new Error("Access Handles cannot be created if there is another open Access Handle"), { name: "NoModificationAllowedError" });
  const isBusy = (thrown: unknown) => thrown instanceof Error && thrown.name === "NoModificationAllowedError";
  test.each([
    ["busy twice, then free: opens on the third try", [busy, busy], 3, true],
    ["another failure is not retried", [new Error("Invalid store name")], 1, false],
    ["busy for longer than the delays last: fails", [busy, busy, busy, busy], 3, false],
  ])("%s", async (_rule, failures, attempts, opens) => {
    let tries = 0;
    const waits: number[] = [];
    const create = retryOpening(
      async (name, options) => {
        const failure = failures[tries++];
        if (failure !== undefined) throw failure;
        return createSqliteDriver(name, options);
      },
      { delays: [10, 20], isBusy, wait: async (ms) => void waits.push(ms) },
    );
    const opened = create("Test", { memory: true }).then((driver) => (driver.dispose(), true), () => false);
    expect(await opened).toBe(opens);
    expect(tries).toBe(attempts);
    expect(waits).toEqual([10, 20].slice(0, attempts - 1));
  });
});

describe("diffRows", () => {
  const r = (id: string, body: unknown = id): SqliteRow => ({ id, body }) as SqliteRow;
  test.each<[string, SqliteRow[] | undefined, SqliteRow[], QueryPatch[]]>([
    ["unchanged rows give no patch", [r("a"), r("b"), r("c")], [r("a"), r("b"), r("c")], []],
    ["one of three changed gives one replaceAt", [r("a"), r("b"), r("c")], [r("a"), r("b", "B"), r("c")], [{ op: "replaceAt", index: 1, value: r("b", "B") }]],
    ["all changed gives one replaceAll", [r("a"), r("b")], [r("a", 1), r("b", 2)], [{ op: "replaceAll", value: [r("a", 1), r("b", 2)] }]],
    ["a change of length gives replaceAll", [r("a")], [r("a"), r("b")], [{ op: "replaceAll", value: [r("a"), r("b")] }]],
    ["first sight without rows gives replaceAll", undefined, [], [{ op: "replaceAll", value: [] }]],
    ["no rows before and after gives nothing", [], [], []],
    ["equal bytes in a fresh array are unchanged", [r("a", new Uint8Array([1, 2]))], [r("a", new Uint8Array([1, 2]))], []],
    ["bytes of another length are a change", [r("a", new Uint8Array([1, 2])), r("b")], [r("a", new Uint8Array([1])), r("b")], [{ op: "replaceAt", index: 0, value: r("a", new Uint8Array([1])) }]],
  ])("%s", (_rule, previous, next, patches) => {
    expect(diffRows(previous, next)).toEqual(patches);
  });
});

describe("query keys", () => {
  test("a key with bytes, values and options reads back as the same statement", () => {
    const query = { sql: "select ? as a, ? as b, ? as c", parameters: [new Uint8Array([0, 255]), "x", null], options: { prepare: true, logExplainQueryPlan: false } };
    const key = createQueryKey(query);
    expect(key).toBe(`["select ? as a, ? as b, ? as c",[["b","00ff"],["j","x"],["j",null]],[["logExplainQueryPlan",false],["prepare",true]]]`);
    expect(parseQueryKey(key)).toEqual({ ok: true, value: query });
    // Bytes and their hexadecimal text are different queries.
    expect(createQueryKey({ sql: "select ?", parameters: ["00ff"] })).not.toBe(createQueryKey({ sql: "select ?", parameters: [new Uint8Array([0, 255])] }));
  });

  test.each([
    ["not JSON", "select 1"],
    ["not a triple", `["select 1",[]]`],
    ["bytes not in hexadecimal", `["select ?",[["b","zz"]],[]]`],
    ["a value that is no SQLite value", `["select ?",[["j",true]],[]]`],
    ["an unknown option", `["select 1",[],[["dropTables",true]]]`],
  ])("a key that is %s is a QueryKeyError", (_rule, text) => {
    expect(parseQueryKey(text as Query)).toMatchObject({ ok: false, error: { type: "QueryKeyError", query: text } });
  });
});

describe("mutations", () => {
  test("one change that fails writes nothing of the message, sends nothing and runs none of its callbacks", async () => {
    const relay = recordingRelay();
    const w = worker(createStoreSyncPort(relay.port));
    w.send({ type: "init", config, dbSchema: schema });
    const [a, b] = [createId(), createId()];
    w.send(mutate([insert(a, "apple"), insert(b, "in a missing local table", "_missing")]));
    w.send(mutate([insert(a, "apple"), { ...insert(b, "x"), values: { body: "x", createdAt: "now" } }]));
    w.send({ type: "query", requestId: createId(), tabId, queries: [notesQuery] });
    const out = await w.until(3);
    expect(out[0]).toMatchObject({ type: "onError", error: { type: "SqliteError" } });
    expect(out[1]).toMatchObject({ type: "onError", error: { type: "Object" } });
    expect(out[2]).toMatchObject({ type: "onQueryPatches", onCompleteIds: [], queryPatches: [{ patches: [{ op: "replaceAll", value: [] }] }] });
    expect(relay.sent).toEqual([]);
  });

  test("a mutation is written with its history and clock, and handed to the relay once committed", async () => {
    const relay = recordingRelay();
    const w = worker(createStoreSyncPort(relay.port));
    w.send({ type: "init", config, dbSchema: schema });
    const a = createId();
    w.send(mutate([insert(a, "apple"), { table: "notes", id: a, values: { pinned: 1 }, isInsert: false, isDelete: null }], []));
    w.send({ type: "query", requestId: createId(), tabId, queries: [key(`select "column", "value" from quenli_history order by "timestamp", "column"`), key(`select count(*) as n from quenli_timestamp`)] });
    const out = await w.until(3);
    const [history, index] = (out[2] as Extract<DbWorkerOutput, { type: "onQueryPatches" }>).queryPatches.map((q) => q.patches[0]?.value);
    expect((history as SqliteRow[]).map((r) => r.column)).toEqual(["body", "createdAt", "pinned", "updatedAt"]);
    expect(index).toEqual([{ n: 2 }]);
    expect(relay.sent).toHaveLength(1);
    expect(relay.sent[0]?.messages.map((m) => m.change.values)).toEqual([{ body: "apple" }, { pinned: 1 }]);
  });

  test("a mutation without subscribed queries still answers with its completion ids", async () => {
    const w = await started();
    const done = createId();
    w.send(mutate([insert(createId(), "x")], [], [done]));
    expect(await w.until(2)).toEqual([{ type: "onQueryPatches", tabId, queryPatches: [], onCompleteIds: [done] }, { type: "refreshQueries", tabId }]);
  });

  test("patches follow the rows each page was last sent", async () => {
    const w = await started();
    const other = createId();
    const [a, b] = [createId(), createId()];
    w.send(mutate([insert(a, "apple"), insert(b, "banana")]));
    w.send(mutate([{ table: "notes", id: b, values: { body: "blueberry" }, isInsert: false, isDelete: null }]));
    w.send({ type: "query", requestId: createId(), tabId: other, queries: [notesQuery] });
    const out = await w.until(5);
    expect(out[2]).toMatchObject({ queryPatches: [{ patches: [{ op: "replaceAt", index: 1, value: { id: b, body: "blueberry" } }] }] });
    expect(out[4]).toMatchObject({ tabId: other, queryPatches: [{ patches: [{ op: "replaceAll" }] }] });
  });

  test("after a write, only the queries that read its table run again; the others answer empty patches", async () => {
    const reads: string[] = [];
    const w = await started(async (name, options) => {
      const driver = await createSqliteDriver(name, options);
      return { ...driver, execReadOnly: (query) => (reads.push(query.sql), driver.execReadOnly(query)) };
    });
    const draftsQuery = key(`select "body" from "_drafts" order by "body"`);
    const randomQuery = key(`select count(*) as n, random() as r from "_drafts"`);
    const queries = [notesQuery, draftsQuery, randomQuery];
    w.send(mutate([insert(createId(), "note"), insert(createId(), "draft", "_drafts")], queries));
    await w.until(2);
    reads.length = 0;
    w.send(mutate([insert(createId(), "second note")], queries));
    const out = await w.until(4);
    expect(reads).toEqual([`select "id", "body" from "notes" order by "body"`, `select count(*) as n, random() as r from "_drafts"`]);
    expect(out[2]).toMatchObject({ queryPatches: [{ query: notesQuery, patches: [{ op: "replaceAll" }] }, { query: draftsQuery, patches: [] }, { query: randomQuery }] });
    // The page's rows for the query not run are still the ones it got.
    w.send(mutate([{ table: "_drafts", id: createId(), values: { body: "another" }, isInsert: true, isDelete: null }], [draftsQuery]));
    const [, , , , patched] = await w.until(5);
    expect(patched).toMatchObject({ queryPatches: [{ query: draftsQuery, patches: [{ op: "replaceAll", value: [{ body: "another" }, { body: "draft" }] }] }] });
  });

  test("a failing query keeps the writes and the other answers, and is reported", async () => {
    const w = await started();
    const a = createId();
    const broken = key(`select "nothing" from "nowhere"`);
    const done = createId();
    w.send(mutate([insert(a, "apple")], [broken, notesQuery], [done]));
    const out = await w.until(3);
    expect(out[0]).toEqual({ type: "onQueryPatches", tabId, queryPatches: [{ query: notesQuery, patches: [{ op: "replaceAll", value: [{ id: a, body: "apple" }] }] }], onCompleteIds: [done] });
    expect(out[1]).toEqual({ type: "refreshQueries", tabId });
    expect(out[2]).toMatchObject({ type: "onError", error: { type: "SqliteError" } });
  });

  test.each([
    ["a statement that writes", `delete from "notes"`],
    ["two statements", `select 1; delete from "notes"`],
  ])("a query that is %s is refused and changes nothing", async (_rule, text) => {
    const w = await started();
    w.send(mutate([insert(createId(), "kept")]));
    w.send({ type: "query", requestId: createId(), tabId, queries: [key(text)] });
    w.send({ type: "query", requestId: createId(), tabId: createId(), queries: [notesQuery] });
    const out = await w.until(4);
    expect(out[2]).toMatchObject({ type: "onError", error: { type: "SqliteError" } });
    expect(out[3]).toMatchObject({ queryPatches: [{ patches: [{ value: [{ body: "kept" }] }] }] });
  });
});

describe("local-only tables", () => {
  const draftsQuery = key(`select "id", "body", "isDeleted", "createdAt" is not null as "created", "updatedAt" is not null as "updated" from "_drafts"`);

  test("are written without the sync, marked restored on update, and deleted for real", async () => {
    let synced = 0;
    const counting: SyncPort = {
      ...directSync,
      createSync: (deps, cfg) => {
        const made = directSync.createSync(deps, cfg);
        if (!made.ok) return made;
        return ok({ ...made.value, applyChanges: (changes) => ((synced += changes.length), made.value.applyChanges(changes)) });
      },
    };
    const w = worker(counting);
    w.send({ type: "init", config, dbSchema: schema });
    const d = createId();
    w.send(mutate([insert(d, "first", "_drafts")], [draftsQuery]));
    w.send(mutate([{ table: "_drafts", id: d, values: { body: "second" }, isInsert: false, isDelete: false }], [draftsQuery]));
    w.send(mutate([{ table: "_drafts", id: d, values: {}, isInsert: false, isDelete: true }], [draftsQuery]));
    const out = await w.until(6);
    const rows = [0, 2, 4].map((i) => (out[i] as Extract<DbWorkerOutput, { type: "onQueryPatches" }>).queryPatches[0]?.patches[0]?.value);
    expect(rows[0]).toEqual([{ id: d, body: "first", isDeleted: null, created: 1, updated: 0 }]);
    expect(rows[1]).toEqual([{ id: d, body: "second", isDeleted: 0, created: 1, updated: 1 }]);
    expect(rows[2]).toEqual([]);
    expect(synced).toBe(0);
  });
});

describe("reset and export", () => {
  const tablesQuery = key(`select name from sqlite_master where type = 'table' order by name`);

  test("after reset without restore the database has no tables, and mutations are refused", async () => {
    const w = await started();
    w.send(mutate([insert(createId(), "gone")]));
    const resetId = createId();
    w.send({ type: "reset", requestId: resetId, reload: false });
    w.send(mutate([insert(createId(), "after reset")]));
    w.send({ type: "query", requestId: createId(), tabId, queries: [tablesQuery] });
    const out = await w.until(5);
    expect(out.slice(2)).toEqual([
      { type: "onReset", requestId: resetId, reload: false },
      { type: "onError", error: { type: "StoreResetError" } },
      { type: "onQueryPatches", tabId, queryPatches: [{ query: tablesQuery, patches: [{ op: "replaceAll", value: [] }] }], onCompleteIds: [] },
    ]);
  });

  test("reset with restore sets the store up again for the owner of the phrase", async () => {
    const w = await started();
    const mnemonic = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about" as Mnemonic;
    w.send({ type: "reset", requestId: createId(), reload: true, restore: { mnemonic, dbSchema: schema } });
    w.send({ type: "query", requestId: createId(), tabId, queries: [tablesQuery, key(`select appOwnerMnemonic from quenli_config`)] });
    const out = await w.until(2);
    expect(out[0]).toMatchObject({ type: "onReset", reload: true });
    const [tables, config] = (out[1] as Extract<DbWorkerOutput, { type: "onQueryPatches" }>).queryPatches.map((q) => q.patches[0]?.value);
    expect((tables as SqliteRow[]).map((row) => row.name)).toEqual(expect.arrayContaining(["_drafts", "notes", "quenli_config", "quenli_history", "quenli_version"]));
    expect(config).toEqual([{ appOwnerMnemonic: mnemonic }]);
  });

  test("a restore from a phrase that is no phrase rolls back, keeps the tables and still takes writes", async () => {
    const w = await started();
    w.send({ type: "reset", requestId: createId(), reload: true, restore: { mnemonic: "not a phrase" as Mnemonic, dbSchema: schema } });
    w.send({ type: "query", requestId: createId(), tabId, queries: [tablesQuery] });
    w.send(mutate([insert(createId(), "still here")]));
    const out = await w.until(4);
    expect(out[0]).toMatchObject({ type: "onError", error: { type: "TransferableError" } });
    expect(JSON.stringify(out[1])).toContain("quenli_config");
    expect(out[2]).toMatchObject({ type: "onQueryPatches", queryPatches: [{ patches: [{ value: [{ body: "still here" }] }] }] });
  });

  test("the export opens as a database with the rows written", async () => {
    const w = await started();
    const a = createId();
    const exportId = createId();
    w.send(mutate([insert(a, "exported")]));
    w.send({ type: "export", requestId: exportId });
    const out = await w.until(3);
    const answer = out[2] as Extract<DbWorkerOutput, { type: "onExport" }>;
    expect(answer).toMatchObject({ type: "onExport", requestId: exportId });
    expect(await readImageOf(answer.file, `select "id", "body" from "notes"`)).toEqual([{ id: a, body: "exported" }]);
  });
});
