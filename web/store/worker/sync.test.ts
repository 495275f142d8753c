import { beforeAll, describe, expect, test } from "vitest";
import type { DbSchema } from "../core/changes.ts";
import type { DbWorkerInput, DbWorkerOutput } from "./messages.ts";
import { createStoreWorkerGate } from "./gate.ts";
import { createId } from "../core/id.ts";
import { createQueryKey } from "./query-key.ts";
import { createRandomBytes } from "../core/random.ts";
import { createSqliteDriver } from "../core/sqlite-driver.ts";
import { recordingConsole } from "../core/sqlite-fixture.ts";
import { createTime } from "../core/time.ts";
import { loadSqlite } from "../sync/apply-fixture.ts";
import { createStoreSyncPort } from "../sync/worker-sync.ts";
import { ok } from "../core/result.ts";
import type { OutgoingGroup } from "../sync/outbox.ts";

beforeAll(loadSqlite, 60_000);

const schema: DbSchema = { tables: { notes: new Set(["body"]) }, indexes: [] };
const tabId = createId();

/** A store worker on an in-memory database with the real sync, and what it posts and sends. */
async function startedWorker() {
  const sent: OutgoingGroup[] = [];
  const gate = createStoreWorkerGate({
    console: recordingConsole(),
    createSqliteDriver,
    randomBytes: createRandomBytes(),
    time: createTime(),
    random: { next: Math.random },
    sync: createStoreSyncPort(() => ok({ send: (group) => sent.push(group), useOwner: () => undefined, dispose: () => undefined })),
  });
  const out: DbWorkerOutput[] = [];
  let arrived = () => undefined as void;
  gate.onMessage((message) => {
    out.push(message);
    arrived();
  });
  const until = (count: number) =>
    new Promise<DbWorkerOutput[]>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`only ${out.length} of ${count} messages: ${JSON.stringify(out)}`)), 5000);
      arrived = () => {
        if (out.length < count) return;
        clearTimeout(timer);
        resolve(out);
      };
      arrived();
    });
  gate.postMessage({ type: "init", config: { name: "Test", transports: [], maxDrift: 300_000, enableLogging: false, inMemory: true }, dbSchema: schema });
  gate.postMessage({ type: "getAppOwner" });
  await until(1);
  out.length = 0;
  return { send: (message: DbWorkerInput) => gate.postMessage(message), until, sent };
}

const query = (text: string) => createQueryKey({ sql: text, parameters: [] });
const history = query(`select "table", "column", "value" from quenli_history order by "column"`);
const quarantine = query(`select "table", "column", "value" from quenli_message_quarantine order by "column"`);

describe("the store worker with its sync", () => {
  test("a mutation is written with its history, an unknown table waits in the quarantine, and the changes are sent after commit", async () => {
    const w = await startedWorker();
    const [note, menu] = [createId(), createId()];
    w.send({
      type: "mutate",
      tabId,
      changes: [
        { table: "notes", id: note, values: { body: "apple" }, isInsert: false, isDelete: null },
        { table: "menus", id: menu, values: { name: "Brunch" }, isInsert: false, isDelete: null },
      ],
      onCompleteIds: [],
      subscribedQueries: [history, quarantine],
    } as unknown as DbWorkerInput);
    const [patches] = await w.until(2);
    expect(patches).toMatchObject({
      type: "onQueryPatches",
      queryPatches: [
        { query: history, patches: [{ op: "replaceAll", value: [{ table: "notes", column: "body", value: "apple" }, { table: "notes", column: "updatedAt" }] }] },
        { query: quarantine, patches: [{ op: "replaceAll", value: [{ table: "menus", column: "name", value: "Brunch" }, { table: "menus", column: "updatedAt" }] }] },
      ],
    });
    expect(w.sent.map((group) => group.messages.map((m) => m.change.table))).toEqual([["notes", "menus"]]);
  });
});
