// The store worker: its messages with the page, and the gate that answers them.
export type * from "./messages.ts";
export { createStoreWorkerGate, type StoreWorkerDeps } from "./gate.ts";
