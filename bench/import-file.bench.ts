// A generated 2,000-recipe export archive (12 lines, 3 tags, a 5-line method,
// no photos) imported in Chromium into the real store on the private file
// system, with the page's recipe index running.
import { withBenchPage } from "./browser.ts";

const COUNT = 2000;

async function main(): Promise<void> {
  const run = await withBenchPage("/test-pages/import-bench.html", async (page) =>
    (await page.evaluate(
      (count) => (window as unknown as { importBench(n: number): Promise<unknown> }).importBench(count),
      COUNT,
    )) as { result: { success: boolean; imported: number }; ms: number; longest: number; pausedMs: number },
  );
  if (!run.result.success || run.result.imported !== COUNT) throw new Error(`import failed: ${JSON.stringify(run.result)}`);
  console.log(`import-file-2000: ${((COUNT * 1000) / run.ms).toFixed(0)} recipes/s`);
  console.log(`import-file-2000-longest-task: ${run.longest.toFixed(0)} ms`);
  // The drain's idle waits after every 5 recipes, part of the whole time above.
  console.log(`import-file-2000-idle-waits: ${run.pausedMs.toFixed(0)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
