export * from "./clock.ts";
export * from "./crypto.ts";
export * from "./deps.ts";
export * from "./owner.ts";
export * from "./timestamp-storage.ts";
export * from "./timestamp.ts";
export * from "./transport.ts";
