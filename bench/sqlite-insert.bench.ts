// One transaction inserting 10,000 rows of eight columns: the store's database
// code in Chromium on the origin-private file system, then the machine's native
// SQLite library on the same kind of disk, with the same table and rows.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createTableSql } from "../web/store/core/schema.ts";
import { root, withBenchPage } from "./browser.ts";

const ROWS = 10_000;
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

/** Rows per second on the origin-private file system, and in memory for comparison. */
async function browserRowsPerSecond(): Promise<{ opfs: number; memory: number }> {
  return withBenchPage("/test-pages/sqlite-bench.html", async (page) => {
    const run = async (memory: boolean) =>
      (
        (await page.evaluate(
          (request) => (window as unknown as { sqliteBench(r: unknown): Promise<unknown> }).sqliteBench(request),
          { rows: ROWS, runs: RUNS, memory },
        )) as { rowsPerSecond: number }
      ).rowsPerSecond;
    const opfs = await run(false);
    return { opfs, memory: await run(true) };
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
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
