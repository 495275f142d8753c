// The sync: clock and timestamps, change application, the owner, and the port
// through which the store worker uses them.
export * from "./apply.ts";
export * from "./clock.ts";
export * from "./crypto.ts";
export * from "./deps.ts";
export * from "./errors.ts";
export * from "./outbox.ts";
export * from "./owner.ts";
export * from "./port.ts";
export * from "./timestamp-storage.ts";
export * from "./timestamp.ts";
export * from "./transport.ts";
export * from "./worker-sync.ts";
export * from "./protocol.ts";
export * from "./protocol-change.ts";
export * from "./retry.ts";
export * from "./shared-resources.ts";
export * from "./websocket.ts";
export * from "./client-storage.ts";
export * from "./reconcile.ts";
export * from "./sync.ts";
export * from "./relay-time.ts";
export * from "./sync-status.ts";
export * from "./restamp.ts";
