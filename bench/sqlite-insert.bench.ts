// One transaction inserting 10,000 rows of eight columns: the store's database
// code in Chromium on the origin-private file system, then the machine's native
// SQLite library on the same kind of disk, with the same table and rows.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createTableSql } from "../web/store/core/schema.ts";
import { root, withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const ROWS = sized(10_000, 500);
const RUNS = Number(process.env.BENCH_RUNS ?? sized(5, 1));

type Layers = Record<"exports" | "raw" | "statement" | "driver" | "execQuery" | "execTag", number>;

/**
 * Rows per second on the origin-private file system, and in memory for
 * comparison; and microseconds per row through each layer, on the file system.
 */
async function browserRowsPerSecond(): Promise<{ opfs: number; memory: number; layers: Layers }> {
  return withBenchPage("/test-pages/sqlite-bench.html", async (page) => {
    const call = (request: Record<string, unknown>) =>
      page.evaluate((r) => (window as unknown as { sqliteBench(r: unknown): Promise<unknown> }).sqliteBench(r), { rows: ROWS, runs: RUNS, ...request });
    const run = async (memory: boolean) => ((await call({ memory })) as { rowsPerSecond: number }).rowsPerSecond;
    const opfs = await run(false);
    const memory = await run(true);
    const layers = ((await call({ memory: false, layers: true })) as { microsPerRow: Layers }).microsPerRow;
    return { opfs, memory, layers };
  });
}

function nativeRowsPerSecond(): number {
  const out = join(root, "build", "bench");
  mkdirSync(out, { recursive: true });
  const binary = join(out, "native-sqlite-insert");
  execFileSync("cc", ["-O2", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-o", binary, join(root, "bench", "native-sqlite-insert.c"), "-lsqlite3"]);
  const dir = mkdtempSync(join(tmpdir(), "sorbel-bench-native-"));
  try {
    const ddl = createTableSql("bench", ["title", "servings", "image"]);
    return Number(execFileSync(binary, [join(dir, "bench.db"), ddl, String(ROWS), String(RUNS)], { encoding: "utf8" }).trim());
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function main(): Promise<void> {
  const browser = await browserRowsPerSecond();
  const native = nativeRowsPerSecond();
  console.log(`sqlite-insert-10k-browser-opfs: ${browser.opfs.toFixed(0)} rows/s`);
  console.log(`sqlite-insert-10k-browser-memory: ${browser.memory.toFixed(0)} rows/s`);
  console.log(`sqlite-insert-10k-native: ${native.toFixed(0)} rows/s`);
  console.log(`sqlite-insert-10k-browser-vs-native: ${(browser.opfs / native).toFixed(2)} ratio`);
  // Each layer as the cost of one row, and as a multiple of the build's own prepared-statement calls.
  const { layers } = browser;
  const names: Record<keyof Layers, string> = {
    exports: "wasm-exported-functions",
    raw: "wasm-prepared-calls",
    statement: "wasm-statement-object",
    driver: "store-driver",
    execQuery: "store-exec-ready-query",
    execTag: "store-exec-sql-tag",
  };
  for (const [layer, name] of Object.entries(names) as [keyof Layers, string][]) {
    console.log(`sqlite-insert-10k-opfs-layer-${name}: ${layers[layer].toFixed(2)} us/row`);
    console.log(`sqlite-insert-10k-opfs-layer-${name}-vs-wasm-prepared-calls: ${(layers[layer] / layers.raw).toFixed(2)} ratio`);
  }
  // The floor below the build's API: what is left above it is ours.
  console.log(`sqlite-insert-10k-opfs-layer-store-exec-sql-tag-vs-wasm-exported-functions: ${(layers.execTag / layers.exports).toFixed(2)} ratio`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
