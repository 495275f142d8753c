// The store worker in Chromium on the origin-private file system: one mutation
// of 1,000 rows of eight columns, and a one-row update to the patches of a page
// that has ten queries subscribed, both timed from the page.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const RUNS = Number(process.env.BENCH_RUNS ?? sized(5, 1));
const UPDATES = sized(100, 5);

async function main(): Promise<void> {
  const result = await withBenchPage("/test-pages/store-worker-bench.html", async (page) =>
    (await page.evaluate(
      (request) => (window as unknown as { storeWorkerBench(r: unknown): Promise<unknown> }).storeWorkerBench(request),
      { runs: RUNS, updates: UPDATES },
    )) as { insertMs: number; updateP50: number; updateP95: number },
  );
  console.log(`store-worker-mutate-1000-rows-opfs: ${result.insertMs.toFixed(1)} ms`);
  console.log(`store-worker-update-to-patch-10-queries-p50: ${result.updateP50.toFixed(2)} ms`);
  console.log(`store-worker-update-to-patch-10-queries-p95: ${result.updateP95.toFixed(2)} ms`);
  console.log(`store-worker-mutate-1000-rows-opfs-vs-goal-200ms: ${(result.insertMs / 200).toFixed(2)} ratio`);
  console.log(`store-worker-update-to-patch-10-queries-p95-vs-goal-12ms: ${(result.updateP95 / 12).toFixed(2)} ratio`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
