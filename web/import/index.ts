// Importing export files: providers, options, the worker and saving on the page.
export * from "./types.ts";
export * from "./providers.ts";
export * from "./options.ts";
export * from "./text.ts";
export * from "./insert.ts";
export * from "./file-import.ts";
// Recipes from web pages and the extension hand-off: fetched, extracted, saved.
export * from "./scraped-recipe.ts";
export * from "./fetch.ts";
export * from "./web-extract.ts";
export * from "./scrape.ts";
export * from "./save.ts";
