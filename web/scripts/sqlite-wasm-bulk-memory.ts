// Rewrites the byte loops of the installed SQLite WebAssembly (see
// store/core/wasm-bulk-memory.ts), so the interface's build, the benchmarks and
// the tests all load the same faster module. Safe to run again: a module
// already rewritten has no such loops left and stays as it is.
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { useBulkMemoryCopies } from "../store/core/wasm-bulk-memory.ts";

const path = createRequire(import.meta.url).resolve("@sqlite.org/sqlite-wasm/sqlite3.wasm");
const { bytes, replaced } = useBulkMemoryCopies(readFileSync(path));
if (replaced === 0) {
  console.log(`sqlite-wasm: ${path} has no byte loops to replace`);
} else {
  if (!WebAssembly.validate(bytes)) throw new Error(`sqlite-wasm: the rewritten ${path} does not validate`);
  // Written beside it and renamed, so an interrupted run never leaves half a module.
  writeFileSync(`${path}.new`, bytes);
  renameSync(`${path}.new`, path);
  console.log(`sqlite-wasm: ${path}: ${replaced} byte loops of memcpy, memset or memcmp replaced`);
}
