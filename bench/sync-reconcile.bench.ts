// Reconciliation through the built relay on loopback, in Node on the
// in-memory WebAssembly SQLite: what finding one difference among 10^5
// changes costs on the wire, and how fast a fresh device takes in 10^4
// changes compared with writing the same changes with `applyChangesToDb`.
import type { DbChange, DbSchema } from "../web/store/core/changes.ts";
import { createConsole } from "../web/store/core/console.ts";
import { createId } from "../web/store/core/id.ts";
import { createRandomBytes } from "../web/store/core/random.ts";
import { getOrThrow } from "../web/store/core/result.ts";
import { ensureDbSchema } from "../web/store/core/schema.ts";
import { createSqliteDriver } from "../web/store/core/sqlite-driver.ts";
import { createSqlite } from "../web/store/core/sqlite.ts";
import { applyChangesToDb, timestampIndexWrites } from "../web/store/sync/apply.ts";
import type { ChangeMessage } from "../web/store/sync/outbox.ts";
import { createAppOwner, mnemonicToOwnerSecret, type AppOwner } from "../web/store/sync/owner.ts";
import { relayBuilt, startRelay, type RelayFixture } from "../web/store/sync/relay-fixture.ts";
import { createTimestampStorage, createTimestampStorageTables } from "../web/store/sync/timestamp-storage.ts";
import { createTimestamp, type Counter, type Millis, type NodeId } from "../web/store/sync/timestamp.ts";
import { startRelayDevice, type RelayDevice } from "../web/store/worker/relay-device-fixture.ts";
import { createQuarantineTable, createStoreTables } from "../web/store/worker/store-tables.ts";
import { runBench, settled, sleep, until } from "./relay-wait.ts";
import { sized } from "./quick.ts";

const schema: DbSchema = { tables: { notes: new Set(["body", "n"]) }, indexes: [] };
const retryOptions = { initialDelay: 20, maxDelay: 200 };
// The book the one-change exchanges run against, and the fresh device's catch-up.
const BOOK = sized(100_000, 500);
const FRESH = sized(10_000, 200);
const randomBytes = createRandomBytes();

const note = (n: number) =>
  ({ table: "notes", id: createId(), values: { body: `note number ${n}`, n }, isInsert: true, isDelete: null }) as unknown as DbChange;

const sizeOf = (d: RelayDevice) => d.index().size;
const resetTraffic = (d: RelayDevice) => Object.assign(d.traffic, { messages: 0, bytes: 0, receivedMessages: 0, receivedBytes: 0 });

async function fill(d: RelayDevice, count: number, batch: number) {
  for (let i = 0; i < count; i += batch) d.mutate(Array.from({ length: Math.min(batch, count - i) }, (_, j) => note(i + j)));
  await until(() => sizeOf(d) === count, "the local writes");
}

/** Heals `d` and reports the exchange until it is quiet again. */
async function exchange(d: RelayDevice, name: string, changeBytes: number) {
  resetTraffic(d);
  d.heal();
  await until(() => d.isOpen(), "the reconnection");
  await settled(d);
  const messages = d.traffic.messages + d.traffic.receivedMessages;
  const bytes = d.traffic.bytes + d.traffic.receivedBytes;
  console.log(`sync reconcile 1 of 1e5 ${name} messages: ${messages} messages`);
  console.log(`sync reconcile 1 of 1e5 ${name} bytes besides the change: ${bytes - changeBytes} bytes`);
}

async function reconcileOneOf(relay: RelayFixture) {
  const owner = createAppOwner(randomBytes.create(32));
  const a = await startRelayDevice({ url: relay.url, schema, owner, retryOptions });
  const b = await startRelayDevice({ url: relay.url, schema, owner, retryOptions });
  await fill(a, BOOK, 5000);
  await until(() => sizeOf(b) === BOOK, "B to receive A's notes");
  await settled(a);

  // The change as it travels: one encrypted note, about this size on the wire.
  const oneChange = 120;

  a.partition();
  await sleep(100);
  a.mutate([note(-1)]);
  await until(() => sizeOf(a) === BOOK + 1, "A's one write");
  await exchange(a, "(relay lacks one)", oneChange);

  await until(() => sizeOf(b) === BOOK + 1, "B to receive it");
  a.partition();
  await sleep(100);
  b.mutate([note(-2)]);
  await until(() => sizeOf(b) === BOOK + 2, "B's one write");
  await settled(b);
  await exchange(a, "(device lacks one)", oneChange);

  a.partition();
  await sleep(100);
  await exchange(a, "(identical sets)", 0);
  a.dispose();
  b.dispose();
}

async function applyBaseline(messages: readonly ChangeMessage[], owner: AppOwner): Promise<number> {
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console: createConsole() })("Baseline", { memory: true }));
  getOrThrow(createStoreTables({ sqlite, createTimestampStorageTables })(owner, new Uint8Array(16)));
  getOrThrow(ensureDbSchema({ sqlite })(schema));
  getOrThrow(createQuarantineTable({ sqlite }));
  const storage = createTimestampStorage({ sqlite, random: { next: Math.random } }, { onStorageError: () => undefined });
  const apply = applyChangesToDb({ sqlite, dbSchema: schema, timestampIndex: timestampIndexWrites({ sqlite }, storage) });
  const started = performance.now();
  getOrThrow(sqlite.transaction(() => apply(owner.id, messages)));
  const ms = performance.now() - started;
  sqlite.dispose();
  return ms;
}

async function freshDevice(relay: RelayFixture) {
  const count = FRESH;
  const owner = createAppOwner(randomBytes.create(32));
  const a = await startRelayDevice({ url: relay.url, schema, owner, retryOptions });
  await fill(a, count, 2000);
  await settled(a);
  const started = performance.now();
  const b = await startRelayDevice({ url: relay.url, schema, owner: createAppOwner(mnemonicToOwnerSecret(owner.mnemonic!)), retryOptions });
  await until(() => sizeOf(b) === count, "the fresh device");
  const ms = performance.now() - started;
  const node = "00000000000000aa" as NodeId;
  const messages = Array.from({ length: count }, (_unused, i) => {
    const { ownerId: _, ...change } = note(i);
    return { timestamp: createTimestamp({ millis: (1_700_000_000_000 + i) as Millis, counter: 0 as Counter, nodeId: node }), change };
  });
  const baseline = await applyBaseline(messages, owner);
  console.log(`sync fresh device 1e4 changes: ${ms.toFixed(0)} ms`);
  console.log(`sync fresh device 1e4 changes applyChangesToDb: ${baseline.toFixed(0)} ms`);
  console.log(`sync fresh device 1e4 changes ratio to applyChangesToDb: ${(ms / baseline).toFixed(2)} x`);
  a.dispose();
  b.dispose();
}

async function main(): Promise<void> {
  if (!relayBuilt()) {
    console.error("sync reconcile: the relay is not built (build-san/relay/sorbel-relay); skipped");
    return;
  }
  const relay = await startRelay();
  try {
    await freshDevice(relay);
    await reconcileOneOf(relay);
  } finally {
    await relay.remove();
  }
}

runBench(main);
