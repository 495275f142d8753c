// Exposes `storeWorkerBench(request)`: timings of the store worker on the
// origin-private file system, measured from the page as a store client sees them.
import { ValidDbChangeValues, type DbChange } from "../store/core/changes.ts";
import { createDbWorker } from "../store/client/worker-channel.ts";
import type { DbWorkerOutput, Query } from "../store/worker/messages.ts";
import { createId, type Id } from "../store/core/id.ts";
import { createQueryKey } from "../store/worker/query-key.ts";
import { percentile } from "./percentile.ts";

const columns = ["c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"];
const worker = createDbWorker("Bench");
const tabId = createId();
const waiting = new Map<Id, () => void>();
let lastError: unknown = null;

worker.onMessage((message: DbWorkerOutput) => {
  if (message.type === "onError") lastError = message.error;
  if (message.type !== "onQueryPatches") return;
  for (const id of message.onCompleteIds) waiting.get(id)?.();
});
worker.postMessage({
  type: "init",
  config: { name: "Bench", transports: [], maxDrift: 300_000, enableLogging: false },
  dbSchema: { tables: { items: new Set(columns) }, indexes: [] },
});

const row = (i: number, version: number) =>
  ValidDbChangeValues.orThrow(Object.fromEntries(columns.map((c, k) => [c, k % 2 === 0 ? `item ${i} ${c} v${version}` : i * 10 + k + version])));

/** Posts one mutation and resolves with the milliseconds until its patches arrived. */
const timedMutate = (changes: DbChange[], subscribedQueries: Query[]): Promise<number> => {
  const requestId = createId();
  const start = performance.now();
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no answer; last error ${JSON.stringify(lastError)}`)), 60_000);
    waiting.set(requestId, () => {
      clearTimeout(timer);
      waiting.delete(requestId);
      resolve(performance.now() - start);
    });
    worker.postMessage({ type: "mutate", tabId, changes, onCompleteIds: [requestId], subscribedQueries });
  });
};

async function bench(request: { runs: number; updates: number }) {
  // A first mutation waits for the start; it is not counted.
  await timedMutate([], []);
  const inserts: number[] = [];
  for (let run = 0; run < request.runs; run++) {
    const changes = Array.from({ length: 1000 }, (_, i): DbChange => ({ table: "items", id: createId(), values: row(i, run), isInsert: true, isDelete: null }));
    inserts.push(await timedMutate(changes, []));
  }
  // Ten queries a screen might hold, each over the rows written above.
  const queries = Array.from({ length: 10 }, (_, k) =>
    createQueryKey({ sql: `select "id", "c1", "c2", "c3" from "items" where "c2" % 10 = ? order by "c1" limit 50`, parameters: [k] }),
  );
  const ids = Array.from({ length: 20 }, () => createId());
  await timedMutate(ids.map((id, i) => ({ table: "items", id, values: row(i, 0), isInsert: true, isDelete: null })), queries);
  const updates: number[] = [];
  for (let u = 0; u < request.updates; u++) {
    const change: DbChange = { table: "items", id: ids[u % ids.length]!, values: ValidDbChangeValues.orThrow({ c1: `updated ${u}` }), isInsert: false, isDelete: null };
    updates.push(await timedMutate([change], queries));
  }
  return { insertMs: percentile(inserts, 50), updateP50: percentile(updates, 50), updateP95: percentile(updates, 95) };
}

Object.assign(window, { storeWorkerBench: bench });
document.title = "ready";
