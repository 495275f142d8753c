import { gzipSync } from "node:zlib";
import { describe, expect, test } from "vitest";
import { zipSync } from "fflate";
import { createBatchGate, gunzipToText, importedRating, ingredientLines, mapPaprikaRecipe, runImportExtraction, type BatchGate } from "./extract.ts";
import { bufferOf, gzipJson, paprikaArchive, paprikaRecipe } from "./import-fixture.ts";
import type { ImportWorkerOutput } from "./types.ts";

async function run(bytes: Uint8Array, fileName: string, options: { gate?: BatchGate; maxEntryBytes?: number; provider?: string } = {}) {
  const posted: ImportWorkerOutput[] = [];
  await runImportExtraction(
    { type: "extract_buffer", buffer: bufferOf(bytes), fileName, provider: options.provider ?? "paprika" },
    (message) => posted.push(message),
    options,
  );
  return posted;
}

const named = (i: number) => [`recipes/r${i}.paprikarecipe`, paprikaRecipe({ name: `Recipe ${i}` })] as const;
const batches = (posted: ImportWorkerOutput[]) => posted.flatMap((m) => (m.type === "batch" ? [m.recipes.map((r) => r.title)] : []));
const progress = (posted: ImportWorkerOutput[]) => posted.flatMap((m) => (m.type === "progress" ? [m.progress] : []));
const last = (posted: ImportWorkerOutput[]) => posted[posted.length - 1];

describe("archives", () => {
  test("no recipe entries: one progress at 0, no batch, complete with 0", async () => {
    const posted = await run(paprikaArchive([["notes.txt", new TextEncoder().encode("hi")]]), "Export.paprikarecipes");
    expect(posted).toEqual([
      { type: "progress", progress: { phase: "extracting", total: 0, extracted: 0 } },
      { type: "complete", totalRecipes: 0, skipped: [] },
    ]);
  });

  test("60 entries: batches of 25, 25 and 10, 61 progress messages, in order", async () => {
    const posted = await run(paprikaArchive(Array.from({ length: 60 }, (_, i) => named(i + 1)), 6), "export.paprikarecipes");
    expect(batches(posted).map((b) => b.length)).toEqual([25, 25, 10]);
    expect(progress(posted).map((p) => p.extracted)).toEqual(Array.from({ length: 61 }, (_, i) => i));
    expect(progress(posted)[60]).toEqual({ phase: "extracting", total: 60, extracted: 60, currentFile: "recipes/r60.paprikarecipe" });
    // each batch is posted before the progress of the entry that filled it
    const firstBatch = posted.findIndex((m) => m.type === "batch");
    expect(posted[firstBatch - 1]).toMatchObject({ progress: { extracted: 24 } });
    expect(posted[firstBatch + 1]).toMatchObject({ progress: { extracted: 25 } });
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 60, skipped: [] });
  });

  test("a damaged third of five: four recipes, positions 1, 2, 4, 5, and the entry reported", async () => {
    const entries = [named(1), named(2), ["recipes/r3.paprikarecipe", new Uint8Array([1, 2, 3, 4])] as const, named(4), named(5)];
    const posted = await run(paprikaArchive(entries), "export.paprikarecipes");
    expect(batches(posted)).toEqual([["Recipe 1", "Recipe 2", "Recipe 4", "Recipe 5"]]);
    expect(progress(posted).map((p) => p.extracted)).toEqual([0, 1, 2, 4, 5]);
    expect(last(posted)).toEqual({
      type: "complete",
      totalRecipes: 4,
      skipped: [{ entry: "recipes/r3.paprikarecipe", reason: expect.stringMatching(/^not readable gzip data/) }],
    });
  });

  test("the file name is compared in lower case, entry names as they are", async () => {
    const posted = await run(paprikaArchive([named(1), ["LOUD.PAPRIKARECIPE", paprikaRecipe()]]), "EXPORT.PAPRIKARECIPES");
    expect(batches(posted)).toEqual([["Recipe 1"]]);
    expect(progress(posted)[0]).toEqual({ phase: "extracting", total: 1, extracted: 0 });
  });

  test.each([
    ["a ZIP that is not one", new Uint8Array([80, 75, 5, 6, 1, 2]), "export.paprikarecipes", /zip/i],
    ["a .zip file", paprikaArchive([named(1)]), "recipes.zip", /^Unsupported file type: recipes\.zip$/],
  ])("%s fails with one error and nothing before it", async (_, bytes, name, message) => {
    const posted = await run(bytes, name);
    expect(posted).toEqual([{ type: "error", message: expect.stringMatching(message) }]);
  });

  test("another provider is refused", async () => {
    expect(await run(paprikaArchive([]), "a.paprikarecipes", { provider: "other" })).toEqual([{ type: "error", message: "Unsupported provider: other" }]);
  });

  test.each([
    ["non-JSON", new Uint8Array(gzipSync("{ name: tart")), "not JSON text"],
    ["a JSON list", gzipJson([paprikaRecipe()]), "not a recipe object"],
    ["no ingredients", gzipJson(paprikaRecipe({ ingredients: undefined })), "no ingredients text"],
    ["truncated gzip", gzipJson(paprikaRecipe()).slice(0, 40), /^not readable gzip data/],
    ["a gzip bomb", new Uint8Array(gzipSync(Buffer.alloc(4096, 32))), "unpacks to more than 2048 bytes"],
  ])("a bad entry (%s) is reported with its reason and gives no rows", async (_, bytes, reason) => {
    const posted = await run(paprikaArchive([named(1), ["bad.paprikarecipe", bytes]]), "x.paprikarecipes", { maxEntryBytes: 2048 });
    expect(batches(posted)).toEqual([["Recipe 1"]]);
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 1, skipped: [{ entry: "bad.paprikarecipe", reason: expect.stringMatching(reason) }] });
  });

  test("an entry declaring more than the cap is refused before it is inflated", async () => {
    const bomb = zipSync({ "big.paprikarecipe": [new Uint8Array(8192), { level: 9 }] });
    const posted = await run(bomb, "x.paprikarecipes", { maxEntryBytes: 4096 });
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 0, skipped: [{ entry: "big.paprikarecipe", reason: "unpacks to more than 4096 bytes" }] });
  });

  test("a recipe without a name still comes through, to be refused by the page", async () => {
    const posted = await run(paprikaArchive([["untitled.paprikarecipe", paprikaRecipe({ name: undefined })]]), "x.paprikarecipes");
    const batch = posted.find((m) => m.type === "batch");
    expect(batch?.type === "batch" && batch.recipes[0]).toMatchObject({ entry: "untitled.paprikarecipe" });
    expect(batch?.type === "batch" && "title" in batch.recipes[0]!).toBe(false);
  });

  test("with a slow page the reader never runs more than two batches ahead", async () => {
    const gate = createBatchGate(2);
    const posted: ImportWorkerOutput[] = [];
    let unsaved = 0;
    let most = 0;
    const done = runImportExtraction(
      { type: "extract_buffer", buffer: bufferOf(paprikaArchive(Array.from({ length: 130 }, (_, i) => named(i)))), fileName: "x.paprikarecipes", provider: "paprika" },
      (message) => {
        posted.push(message);
        if (message.type === "batch") most = Math.max(most, ++unsaved);
      },
      { gate },
    );
    // the page saves a batch only once the reader has stopped posting
    while (!posted.some((m) => m.type === "complete")) {
      let seen = -1;
      while (seen !== posted.length && !posted.some((m) => m.type === "complete")) {
        seen = posted.length;
        await new Promise((resolve) => setTimeout(resolve, 40));
      }
      if (unsaved > 0) {
        unsaved--;
        gate.saved();
      }
    }
    await done;
    expect(most).toBe(2);
    expect(batches(posted).flat()).toHaveLength(130);
  });
});

describe("single recipes", () => {
  test("one record: progress 0, the batch, progress 1, complete", async () => {
    const posted = await run(gzipJson(paprikaRecipe()), "Tart.PAPRIKARECIPE");
    expect(posted.map((m) => m.type)).toEqual(["progress", "batch", "progress", "complete"]);
    expect(progress(posted)).toEqual([
      { phase: "extracting", total: 1, extracted: 0 },
      { phase: "extracting", total: 1, extracted: 1 },
    ]);
  });

  test("bytes that are not gzip: progress 0, then the error, and no complete", async () => {
    const posted = await run(new TextEncoder().encode('{"name":"x"}'), "x.paprikarecipe");
    expect(posted).toEqual([
      { type: "progress", progress: { phase: "extracting", total: 1, extracted: 0 } },
      { type: "error", message: expect.stringMatching(/^Failed to extract recipe: EntryError: not readable gzip data/) },
    ]);
  });

  test("a bomb stops at the cap as it inflates", async () => {
    const bomb = new Uint8Array(gzipSync(Buffer.alloc(1 << 20)));
    await expect(gunzipToText(bomb, 100_000)).rejects.toThrow("unpacks to more than 100000 bytes");
    expect(await gunzipToText(new Uint8Array(gzipSync("héllo")), 100)).toBe("héllo");
  });
});

describe("mapping", () => {
  test("every field read reaches its place; optional ones absent when empty or null", () => {
    const mapped = mapPaprikaRecipe(paprikaRecipe({ photo_data: "AAAA", source_url: "", servings: null }), "e");
    expect(mapped).toEqual({
      ok: true,
      recipe: {
        entry: "e",
        title: "Lemon Tart",
        directions: "Make the pastry.\nBake it blind.\nFill and bake.",
        rating: 8,
        prepTime: "20 mins",
        cookTime: "40 mins",
        totalTime: "1 hr",
        ingredients: ["200 g flour", "100 g butter", "3 lemons"],
        categories: ["Desserts", "Baking"],
        imageData: "AAAA",
        description: "Sharp and buttery.",
      },
    });
  });

  test.each([
    [3, 6],
    [4.5, 9],
    [undefined, 0],
    [0, 0],
    [7, 10],
    [-2, 0],
    ["5", 0],
    [Number.NaN, 0],
  ])("rating %s becomes %s", (rating, expected) => expect(importedRating(rating)).toBe(expected));

  test("ingredient lines: CR LF, empty lines and ** headings", () => {
    expect(ingredientLines("2 eggs\r\n\n**For the filling**\n  1 cup milk  ")).toEqual(["2 eggs", "1 cup milk"]);
  });
});
