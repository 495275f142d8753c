// A bare page on the store worker: posts "init" and "getAppOwner" at once, keeps
// every answer meant for it, and asks again for its watched queries whenever
// another page or the relay changed data. `?nolocks` takes the lock manager away
// first and puts the in-page fallback in its place.
import { createDbWorker } from "../store/client/worker-channel.ts";
import { ValidDbChangeValues } from "../store/core/changes.ts";
import type { DbWorkerInput, DbWorkerOutput, Query } from "../store/worker/messages.ts";
import { createId } from "../store/core/id.ts";
import { installLocksFallback } from "../store/client/locks-fallback.ts";
import { createQueryKey } from "../store/worker/query-key.ts";

const params = new URLSearchParams(location.search);
if (params.has("nolocks")) {
  Object.defineProperty(navigator, "locks", { value: undefined, configurable: true });
  installLocksFallback();
}

const tabId = createId();
const received: DbWorkerOutput[] = [];
const watched = new Set<Query>();
const worker = createDbWorker(params.get("name") ?? "Quenli");
const post = (message: DbWorkerInput) => worker.postMessage(message);

worker.onMessage((message) => {
  if ("tabId" in message && message.tabId !== undefined && message.tabId !== tabId && message.type === "onQueryPatches") return;
  received.push(message);
  if (message.type === "refreshQueries" && message.tabId !== tabId && watched.size > 0) post({ type: "query", requestId: createId(), tabId, queries: [...watched] });
  const out = document.getElementById("out");
  if (out !== null) out.textContent = received.map((m) => m.type).join("\n");
});

post({
  type: "init",
  config: { name: params.get("name") ?? "Quenli", transports: [], maxDrift: 300_000, enableLogging: false },
  dbSchema: { tables: { notes: new Set(["body"]) }, indexes: [] },
});
post({ type: "getAppOwner" });
const notes = createQueryKey({ sql: `select "id", "body" from "notes" order by "body"`, parameters: [] });

Object.assign(window, {
  store: {
    tabId,
    received,
    notes,
    post,
    hasLocks: () => navigator.locks !== undefined && !params.has("nolocks"),
    watch: (query: Query) => {
      watched.add(query);
      post({ type: "query", requestId: createId(), tabId, queries: [query] });
    },
    write: (body: string) => {
      const requestId = createId();
      post({ type: "mutate", tabId, changes: [{ table: "notes", id: createId(), values: ValidDbChangeValues.orThrow({ body }), isInsert: true, isDelete: null }], onCompleteIds: [requestId], subscribedQueries: [...watched] });
      return requestId;
    },
  },
});
// Sent in the same run as "init", so before the lock can have been granted.
const early = params.get("early");
if (early !== null) {
  (window as unknown as { store: { write(body: string): void; watch(q: Query): void } }).store.write(early);
  (window as unknown as { store: { watch(q: Query): void } }).store.watch(notes);
}
document.title = "ready";
