// A 12-line recipe added to a list of 500 rows in about 300 lines, in Chromium on
// the private file system store: from the call until the merged view renders it, p95.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

async function main(): Promise<void> {
  const result = await withBenchPage("/test-pages/grocery-bench.html", async (page) =>
    (await page.evaluate(
      (request) => (window as unknown as { groceryAddBench(r: unknown): Promise<unknown> }).groceryAddBench(request),
      { rows: sized(500, 50), lines: sized(300, 30), adds: sized(60, 3) },
    )) as { p95: number; p50: number; lines: number },
  );
  console.log(`grocery add 12-line recipe to merged view p95 (goal 40): ${result.p95.toFixed(1)} ms`);
  console.log(`grocery add 12-line recipe to merged view p50: ${result.p50.toFixed(1)} ms`);
  console.log(`grocery add bench list lines: ${result.lines} lines`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
