// One local mutation of 1,000 changes of eight columns, applied in one
// transaction with history, timestamp index, usage and clock: in Node on the
// in-memory WebAssembly SQLite, and in Chromium on the origin-private file system.
import { createConsole } from "../web/store/core/console.ts";
import { getOrThrow } from "../web/store/core/result.ts";
import { createSqliteDriver } from "../web/store/core/sqlite-driver.ts";
import { createSqlite } from "../web/store/core/sqlite.ts";
import { runApplyBench, type ApplyBenchResult } from "../web/test-pages/sync-apply-bench-run.ts";
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const CHANGES = 1000;
const RUNS = Number(process.env.BENCH_RUNS ?? sized(7, 1));

async function inNode(): Promise<ApplyBenchResult> {
  const sqlite = getOrThrow(await createSqlite({ createSqliteDriver, console: createConsole() })("ApplyBench", { memory: true }));
  try {
    return runApplyBench(sqlite, CHANGES, RUNS);
  } finally {
    sqlite.dispose();
  }
}

const inBrowser = (): Promise<ApplyBenchResult> =>
  withBenchPage("/test-pages/sync-apply-bench.html", (page) =>
    page.evaluate(
      (request) => (window as unknown as { applyBench(r: unknown): Promise<ApplyBenchResult> }).applyBench(request),
      { changes: CHANGES, runs: RUNS, memory: false },
    ),
  );

const print = (where: string, result: ApplyBenchResult) => {
  console.log(`sync-apply-1k-changes-8-columns-${where}: ${result.columnValuesPerSecond.toFixed(0)} column values/s`);
  console.log(`sync-apply-1k-changes-8-columns-${where}-time: ${result.msPerMutation.toFixed(1)} ms`);
  console.log(`sync-apply-1k-changes-8-columns-${where}-time-vs-goal-250ms: ${(result.msPerMutation / 250).toFixed(2)} ratio`);
  // The layers: one column value written with its history (no index), one
  // timestamp appended to the index, one usage row update, ten queries run
  // again with their patches, and one 50-row comparison.
  const { layers } = result;
  const perColumn = (result.msPerMutation * 1000) / 9000;
  console.log(`sync-apply-${where}-layer-column-value-without-index: ${layers.columnValuesWithoutIndex.toFixed(2)} us/value`);
  console.log(`sync-apply-${where}-layer-column-value-without-index-vs-whole: ${(layers.columnValuesWithoutIndex / perColumn).toFixed(2)} ratio`);
  console.log(`sync-apply-${where}-layer-timestamp-index-append: ${layers.timestampIndexAppend.toFixed(2)} us/timestamp`);
  console.log(`sync-apply-${where}-layer-usage-update: ${layers.usageUpdate.toFixed(2)} us/call`);
  console.log(`sync-apply-${where}-layer-run-queries-10: ${layers.runQueries10.toFixed(0)} us`);
  console.log(`sync-apply-${where}-layer-diff-rows-50: ${layers.diffRows50.toFixed(2)} us`);
};

async function main(): Promise<void> {
  print("node-memory", await inNode());
  print("browser-opfs", await inBrowser());
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
