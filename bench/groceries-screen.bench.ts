// The groceries screen in Chromium on the private file system store, for a list
// of 500 rows in about 300 lines: opening it until its lines are painted (with
// the longest main-thread task meanwhile), and a checkbox click until the
// checked line is painted, p95.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

async function main(): Promise<void> {
  const result = await withBenchPage("/test-pages/grocery-bench.html", async (page) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    return (await page.evaluate(
      (request) => (window as unknown as { groceriesScreenBench(r: unknown): Promise<unknown> }).groceriesScreenBench(request),
      { rows: sized(500, 50), lines: sized(300, 30), toggles: sized(60, 3) },
    )) as { open: number; longestTask: number; toggleP95: number; toggleP50: number; lines: number };
  });
  console.log(`groceries toggle to paint p95: ${result.toggleP95.toFixed(1)} ms`);
  console.log(`groceries toggle to paint p50: ${result.toggleP50.toFixed(1)} ms`);
  console.log(`groceries open to lines painted (goal 200): ${result.open.toFixed(1)} ms`);
  console.log(`groceries open longest main-thread task: ${result.longestTask.toFixed(1)} ms`);
  console.log(`groceries bench lines shown: ${result.lines} lines`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
