// One transaction inserting 10,000 rows of eight columns: the store's database
// code in Chromium on the origin-private file system, then the machine's native
// SQLite library on the same kind of disk, with the same table and rows.
import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import type * as Playwright from "playwright-core";
import { startStaticServer } from "../web/e2e/static-server.ts";
import { createTableSql } from "../web/store/engine/schema.ts";

const ROWS = 10_000;
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const root = resolve(dirname(process.argv[1] ?? "bench/x"), "..");
const web = join(root, "web");
const { chromium } = createRequire(join(web, "package.json"))("playwright-core") as typeof Playwright;

/** Rows per second on the origin-private file system, and in memory for comparison. */
async function browserRowsPerSecond(): Promise<{ opfs: number; memory: number }> {
  // The suite's launch flags; loaded as a module because the suite's runner refuses require().
  const { ARGS, CHROMIUM } = await import("../web/e2e/harness.ts");
  execFileSync("npx", ["vite", "build", "--mode", "test", "--outDir", "dist-test", "--logLevel", "error"], {
    cwd: web,
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: "true" },
  });
  const server = await startStaticServer(join(web, "dist-test"));
  const profile = mkdtempSync(join(tmpdir(), "sorbel-bench-"));
  try {
    const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: ARGS });
    try {
      const page = context.pages()[0] ?? (await context.newPage());
      await page.goto(`${server.url}/test-pages/sqlite-bench.html`);
      await page.waitForFunction(() => document.title === "ready");
      const run = async (memory: boolean) =>
        (
          (await page.evaluate(
            (request) => (window as unknown as { sqliteBench(r: unknown): Promise<unknown> }).sqliteBench(request),
            { rows: ROWS, runs: RUNS, memory },
          )) as { rowsPerSecond: number }
        ).rowsPerSecond;
      const opfs = await run(false);
      return { opfs, memory: await run(true) };
    } finally {
      await context.close();
    }
  } finally {
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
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
