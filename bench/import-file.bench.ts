// A generated 2,000-recipe export archive (12 lines, 3 tags, a 5-line method,
// no photos) imported in Chromium into the real store on the private file
// system, with the page's recipe index running; then a 300 MB export of 150
// recipes with 2 MB photos of random bytes (written to a temporary file, never
// kept), picked through a file input as a person would, with the most memory
// the page and the import worker hold while it imports: each reading follows a
// collection, so it is what is held then, not the heap's peak between collections
// (the time includes the collections the readings force).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { writePhotoExport } from "../web/import/import-fixture.ts";
import { watchHeap } from "../web/e2e/heap-watch.ts";
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

const COUNT = sized(2000, 40);
const LARGE_RECIPES = sized(150, 3);
const PHOTO_BYTES = 2 * 1024 * 1024;
const MB = 1024 * 1024;

async function rate(): Promise<void> {
  const run = await withBenchPage("/test-pages/import-bench.html", async (page) =>
    (await page.evaluate(
      (count) => (window as unknown as { importBench(n: number): Promise<unknown> }).importBench(count),
      COUNT,
    )) as { result: { success: boolean; imported: number }; ms: number; longest: number; pausedMs: number },
  );
  if (!run.result.success || run.result.imported !== COUNT) throw new Error(`import failed: ${JSON.stringify(run.result)}`);
  console.log(`import-file-${COUNT} (goal 200): ${((COUNT * 1000) / run.ms).toFixed(0)} recipes/s`);
  console.log(`import-file-${COUNT}-longest-task (goal 50): ${run.longest.toFixed(0)} ms`);
  // The drain's pauses for the page after every 5 recipes, part of the whole time above.
  console.log(`import-file-${COUNT}-pauses: ${run.pausedMs.toFixed(0)} ms`);
}

async function large(): Promise<void> {
  const dir = mkdtempSync(join(tmpdir(), "sorbel-bench-export-"));
  try {
    const path = join(dir, "Large.paprikarecipes");
    const { size, largestEntry } = writePhotoExport(path, LARGE_RECIPES, PHOTO_BYTES);
    const { run, peaks } = await withBenchPage(
      "/test-pages/file-import.html",
      async (page) => {
        await page.setInputFiles("#file", path);
        // Garbage collected before each reading, every 250 ms: the readings are of what the import holds.
        const heap = await watchHeap(page, { everyMs: 250, collect: true });
        const run = (await page.evaluate(() => (window as unknown as { fileImport: { runChosen(): Promise<unknown> } }).fileImport.runChosen())) as {
          result: { success: boolean; imported: number };
          ms: number;
        };
        return { run, peaks: await heap.stop() };
      },
      { build: false },
    );
    if (run.result.imported !== LARGE_RECIPES) throw new Error(`import failed: ${JSON.stringify(run.result)}`);
    console.log(`import-file-300mb: ${(run.ms / 1000).toFixed(1)} s`);
    // What both are held to: twice the largest recipe once inflated, plus 50 MB.
    const goal = ((2 * largestEntry) / MB + 50).toFixed(0);
    console.log(`import-file-300mb-most-held-heap (goal ${goal}): ${(peaks.page / MB).toFixed(0)} MB`);
    console.log(`import-file-300mb-worker-most-held-heap (goal ${goal}): ${(peaks.worker / MB).toFixed(0)} MB`);
    console.log(`import-file-300mb-file: ${(size / MB).toFixed(0)} MB`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function main(): Promise<void> {
  await rate();
  await large();
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
