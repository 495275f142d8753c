// Importing export files: providers, options, the worker and saving on the page.
export * from "./types.ts";
export * from "./providers.ts";
export * from "./options.ts";
export * from "./text.ts";
export * from "./insert.ts";
export * from "./file-import.ts";
