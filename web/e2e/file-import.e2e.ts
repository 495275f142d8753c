// Export files imported in Chromium by the real import worker into the real
// store on the private file system.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { expect, onTestFinished, test } from "vitest";
import type { Page } from "playwright-core";
import { launch } from "./harness.ts";
import { paprikaArchive, paprikaRecipe, writePhotoExport } from "../import/import-fixture.ts";
import { watchHeap } from "./heap-watch.ts";

type Run = {
  result: { success: boolean; imported: number; failed: number; errors: string[] };
  ms: number;
  detached: boolean;
  counts: Record<string, number>;
};

async function openPage(): Promise<Page> {
  const browser = await launch();
  const page = await browser.open("/test-pages/file-import.html");
  await page.waitForFunction(() => document.title === "ready");
  return page;
}

const runImport = (page: Page, bytes: Uint8Array, name: string) =>
  page.evaluate(
    ([base64, file]) => (window as unknown as { fileImport: { run(b: string, n: string): Promise<unknown> } }).fileImport.run(base64, file),
    [Buffer.from(bytes).toString("base64"), name] as const,
  ) as Promise<Run>;

test("60 recipes with photos: every row saved, the file's bytes handed over", async () => {
  const page = await openPage();
  const photo = await page.evaluate(() => (window as unknown as { fileImport: { smallJpeg(): Promise<string> } }).fileImport.smallJpeg());
  const entries = Array.from({ length: 60 }, (_, i) => [`Recipe ${i}.paprikarecipe`, paprikaRecipe({ name: `Recipe ${i}`, photo_data: photo })] as const);
  const run = await runImport(page, paprikaArchive(entries), "My Recipes.paprikarecipes");
  expect(run.result).toEqual({ success: true, imported: 60, failed: 0, errors: [] });
  expect(run.counts).toEqual({ recipes: 60, ingredients: 180, recipeTags: 120, images: 60 });
  expect(run.detached).toBe(true);
});

test("a gzip bomb inside the archive ends its entry at the size limit, and the page goes on", async () => {
  const page = await openPage();
  const bomb = new Uint8Array(gzipSync(Buffer.alloc(256 * 1024 * 1024), { level: 9 }));
  const archive = paprikaArchive([
    ["good.paprikarecipe", paprikaRecipe()],
    ["bomb.paprikarecipe", bomb],
  ]);
  const run = await runImport(page, archive, "x.paprikarecipes");
  expect(run.result).toEqual({ success: false, imported: 1, failed: 1, errors: ["Failed to import: bomb.paprikarecipe (unpacks to more than 64 MiB)"] });
  expect(await page.evaluate(() => (window as unknown as { fileImport: { alive(): boolean } }).fileImport.alive())).toBe(true);
  expect(run.counts.recipes).toBe(1);
});

test("a large export with photos is read by parts: neither the page nor the worker holds the file", async () => {
  const dir = mkdtempSync(join(tmpdir(), "sorbel-export-"));
  onTestFinished(() => rmSync(dir, { recursive: true, force: true }));
  const path = join(dir, "Large.paprikarecipes");
  // 30 photos of 2 MB random bytes: about 63 MB, over the bound below
  const { size, largestEntry } = writePhotoExport(path, 30, 2 * 1024 * 1024);
  const page = await openPage();
  await page.setInputFiles("#file", path);
  // What is held, not what waits for the collector: that depends on the collector's mood.
  const heap = await watchHeap(page, { everyMs: 100, collect: true });
  const run = (await page.evaluate(() => (window as unknown as { fileImport: { runChosen(): Promise<unknown> } }).fileImport.runChosen())) as Run;
  const peaks = await heap.stop();
  expect(run.result).toMatchObject({ success: true, imported: 30, failed: 0 });
  expect(run.counts.recipes).toBe(30);
  const bound = 2 * largestEntry + 50 * 1024 * 1024;
  expect(size).toBeGreaterThan(bound);
  expect(peaks.page).toBeGreaterThan(0);
  expect(peaks.worker).toBeGreaterThan(0);
  expect({ page: peaks.page < bound, worker: peaks.worker < bound }).toEqual({ page: true, worker: true });
}, 300_000);
