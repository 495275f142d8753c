// The store worker: its messages with the page, and the gate that answers them.
export type * from "./messages.ts";
export type { StoreWorkerDeps } from "./context.ts";
export { createStoreWorkerGate } from "./gate.ts";
