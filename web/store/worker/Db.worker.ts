// The store worker's entry: SQLite's WebAssembly is fetched and compiled while
// the rest of the worker's script loads, and what the page sends meanwhile is
// kept for the gate, in order.
import { startSqliteWasm } from "../core/sqlite-wasm.ts";
import type { DbWorkerInput } from "./messages.ts";

startSqliteWasm();

const early: DbWorkerInput[] = [];
self.onmessage = (event: MessageEvent<DbWorkerInput>) => early.push(event.data);

void import("./db-worker-gate.ts").then(({ gate }) => {
  // Within one task: no message can come between the kept ones and the rest.
  for (const message of early.splice(0)) gate.postMessage(message);
  self.onmessage = (event: MessageEvent<DbWorkerInput>) => gate.postMessage(event.data);
});
