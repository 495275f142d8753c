// The timestamp index at growing sizes: append and random-insert time per
// timestamp, and one fingerprintRanges call with 16 bounds.
import { createSqliteDriver } from "../web/store/core/sqlite-driver.ts";
import { createSqlite } from "../web/store/core/sqlite.ts";
import { getOrThrow } from "../web/store/core/result.ts";
import {
  createTimestampStorage,
  createTimestampStorageTables,
  timestampToBytes,
  type Counter,
  type Millis,
  type NodeId,
  type OwnerIdBytes,
} from "../web/store/sync/index.ts";
import { sized } from "./quick.ts";

const console_ = { enabled: false, log: () => {}, warn: () => {}, error: console.error };
const sizes = (process.env.SYNC_INDEX_SIZES ?? sized("1000,100000,1000000", "1000")).split(",").map(Number);
const owner = new Uint8Array(16).fill(7) as OwnerIdBytes;
const nodeId = "0123456789abcdef" as NodeId;
const base = 1_700_000_000_000;
// Appended timestamps sit on even millis, so the odd ones are free for inserts in between.
const appended = (i: number) => timestampToBytes({ millis: (base + 2 * i) as Millis, counter: 0 as Counter, nodeId });
const between = (i: number) => timestampToBytes({ millis: (base + 2 * i + 1) as Millis, counter: 0 as Counter, nodeId });

// CPU time of this process: the code is single-threaded, and on a shared
// machine wall time mostly measures the other processes.
const cpuMicros = () => {
  const { user, system } = process.cpuUsage();
  return user + system;
};

const perTimestamp = (micros: number) => (micros < 10 ? micros.toFixed(2) : micros.toFixed(1));

const openIndex = async () => {
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console: console_ })("Bench", { memory: true }));
  getOrThrow(createTimestampStorageTables({ sqlite }));
  const storage = createTimestampStorage(
    { sqlite, random: { next: Math.random } },
    { onStorageError: (e) => { throw new Error(JSON.stringify(e)); } },
  );
  return { sqlite, storage };
};

// Warm up the JIT and SQLite's code paths first, or the smallest size pays for them.
{
  const { sqlite, storage } = await openIndex();
  for (let i = 0; i < 5000; i++) getOrThrow(storage.insertTimestamp(owner, appended(i), "append"));
  for (let i = 0; i < 1000; i++) getOrThrow(storage.insertTimestamp(owner, between(Math.floor(Math.random() * 4999)), "insert"));
  for (let i = 0; i < 50; i++) storage.fingerprintRanges(owner, [1000, 2000, 3000]);
  sqlite.dispose();
}

for (const n of sizes) {
  const { sqlite, storage } = await openIndex();

  // Appends in batches of 10,000 per transaction, as received batches would be.
  let start = cpuMicros();
  for (let from = 0; from < n; from += 10_000) {
    getOrThrow(sqlite.transaction(() => {
      for (let i = from; i < Math.min(n, from + 10_000); i++) getOrThrow(storage.insertTimestamp(owner, appended(i), "append"));
      return { ok: true, value: undefined } as const;
    }));
  }
  const appendMicros = (cpuMicros() - start) / n;

  const inserts = Math.min(n, 2000);
  start = cpuMicros();
  getOrThrow(sqlite.transaction(() => {
    for (let k = 0; k < inserts; k++) getOrThrow(storage.insertTimestamp(owner, between(Math.floor(Math.random() * (n - 1))), "insert"));
    return { ok: true, value: undefined } as const;
  }));
  const insertMicros = (cpuMicros() - start) / inserts;

  const size = storage.getSize(owner)!;
  const ends = Array.from({ length: 16 }, (_, i) => Math.floor(((i + 1) * size) / 16));
  storage.fingerprintRanges(owner, ends);
  const calls = 20;
  start = cpuMicros();
  for (let k = 0; k < calls; k++) storage.fingerprintRanges(owner, ends);
  const rangesMillis = (cpuMicros() - start) / 1000 / calls;

  const label = n.toExponential(0).replace("e+", "e");
  console.log(`sync index append at ${label}: ${perTimestamp(appendMicros)} us/timestamp`);
  console.log(`sync index random insert at ${label}: ${perTimestamp(insertMicros)} us/timestamp`);
  console.log(`sync index random insert at ${label} vs goal 100 us: ${(insertMicros / 100).toFixed(2)} ratio`);
  console.log(`sync index fingerprintRanges 16 bounds at ${label}: ${rangesMillis.toFixed(2)} ms`);
  sqlite.dispose();
}
