// Apart from the worker's rules, so the page and the build share these without the worker sharing a chunk.

/** The code cache worker's address on the origin, kept across builds. */
export const CODE_CACHE_WORKER = "sw.js";

/** The document's meta element that names the build's version. */
export const CODE_CACHE_VERSION_META = "sorbel-build";
