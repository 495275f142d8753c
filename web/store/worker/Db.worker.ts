// The store worker's entry: SQLite's WebAssembly is fetched and compiled while
// the rest of the worker's script loads, and what the page sends meanwhile is
// kept for the gate, in order. Once both are asked for, the worker says so: the
// page holds its own chunks back until then, so they queue behind the worker's.
import { startSqliteWasm } from "../core/sqlite-wasm.ts";
import type { DbWorkerInput, DbWorkerStarted, DbWorkerPrepare } from "./messages.ts";

startSqliteWasm();

type Arriving = DbWorkerInput | DbWorkerPrepare;

const early: DbWorkerInput[] = [];
let preparing: string | null = null;
self.onmessage = ({ data }: MessageEvent<Arriving>) => {
  if (data.type === "prepare") preparing ??= data.name;
  else early.push(data);
};

void import("./db-worker-gate.ts").then(({ gate, prepareStore }) => {
  if (preparing !== null) prepareStore(preparing);
  // Within one task: no message can come between the kept ones and the rest.
  for (const message of early.splice(0)) gate.postMessage(message);
  self.onmessage = ({ data }: MessageEvent<Arriving>) => (data.type === "prepare" ? prepareStore(data.name) : gate.postMessage(data));
});
self.postMessage({ type: "started" } satisfies DbWorkerStarted);
