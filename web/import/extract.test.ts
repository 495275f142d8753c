import { randomBytes } from "node:crypto";
import { gzipSync } from "node:zlib";
import { describe, expect, test } from "vitest";
import { zipSync } from "fflate";
import { createBatchGate, gunzipStreamToText, importedRating, MAX_RECIPE_CATEGORIES, MAX_RECIPE_LINES, ingredientLines, mapPaprikaRecipe, runImportExtraction, type BatchGate } from "./extract.ts";
import { bufferOf, gzipJson, paprikaArchive, paprikaRecipe, rawZip } from "./import-fixture.ts";
import type { ImportWorkerOutput } from "./types.ts";

async function run(bytes: Uint8Array, fileName: string, options: { gate?: BatchGate; maxEntryBytes?: number; inflateBytes?: number; provider?: string } = {}) {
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
const skipped = (posted: ImportWorkerOutput[]) => posted.flatMap((m) => (m.type === "skipped" ? [{ entry: m.entry, reason: m.reason }] : []));

describe("archives", () => {
  test("no recipe entries: one progress at 0, no batch, complete with 0", async () => {
    const posted = await run(paprikaArchive([["notes.txt", new TextEncoder().encode("hi")]]), "Export.paprikarecipes");
    expect(posted).toEqual([
      { type: "progress", progress: { phase: "extracting", total: 0, extracted: 0 } },
      { type: "complete", totalRecipes: 0 },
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
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 60 });
  });

  test("a damaged third of five: four recipes, the entry reported between them in order, and every position counted", async () => {
    const entries = [named(1), named(2), ["recipes/r3.paprikarecipe", new Uint8Array([1, 2, 3, 4])] as const, named(4), named(5)];
    const posted = await run(paprikaArchive(entries), "export.paprikarecipes");
    expect(posted.filter((m) => m.type !== "progress").map((m) => (m.type === "batch" ? m.recipes.map((r) => r.title) : m.type))).toEqual([
      ["Recipe 1", "Recipe 2"],
      "skipped",
      ["Recipe 4", "Recipe 5"],
      "complete",
    ]);
    expect(progress(posted).map((p) => [p.total, p.extracted])).toEqual([0, 1, 2, 3, 4, 5].map((i) => [5, i]));
    expect(skipped(posted)).toEqual([{ entry: "recipes/r3.paprikarecipe", reason: expect.stringMatching(/^not readable gzip data/) }]);
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 4 });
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
    expect(skipped(posted)).toEqual([{ entry: "bad.paprikarecipe", reason: expect.stringMatching(reason) }]);
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 1 });
  });

  test("an entry declaring more than the cap is refused before it is inflated", async () => {
    const bomb = zipSync({ "big.paprikarecipe": [new Uint8Array(8192), { level: 9 }] });
    const posted = await run(bomb, "x.paprikarecipes", { maxEntryBytes: 4096 });
    expect(skipped(posted)).toEqual([{ entry: "big.paprikarecipe", reason: "unpacks to more than 4096 bytes" }]);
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
    const gunzip = (bytes: Uint8Array, max: number) => gunzipStreamToText(new Blob([bytes as Uint8Array<ArrayBuffer>]).stream(), max);
    await expect(gunzip(new Uint8Array(gzipSync(Buffer.alloc(1 << 20))), 100_000)).rejects.toThrow("unpacks to more than 100000 bytes");
    expect(await gunzip(new Uint8Array(gzipSync("héllo")), 100)).toBe("héllo");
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

describe("archives as real archivers write them", () => {
  const recipe = (name: string) => gzipJson(paprikaRecipe({ name }));
  const cp437 = (text: string) => Uint8Array.from([...text].map((c) => ({ é: 0x82, è: 0x8a, ü: 0x81, ä: 0x84, ñ: 0xa4, û: 0x96 })[c] ?? c.charCodeAt(0)));
  const titles = (posted: ImportWorkerOutput[]) => batches(posted).flat();
  const files = (posted: ImportWorkerOutput[]) => progress(posted).flatMap((p) => (p.currentFile === undefined ? [] : [p.currentFile]));

  test.each([
    ["NFD UTF-8 without the flag (macOS)", (n: string) => ({ name: n.normalize("NFD") })],
    ["NFC UTF-8 without the flag", (n: string) => ({ name: n })],
    ["CP437 without the flag (older Windows)", (n: string) => ({ name: cp437(n) })],
    ["UTF-8 with the flag", (n: string) => ({ name: n, utf8Flag: true })],
    ["CP437 with a Unicode path field", (n: string) => ({ name: cp437(n).map((b) => (b > 0x7f ? 0x5f : b)), unicodePath: n })],
    ["deflated, sizes after the data", (n: string) => ({ name: n.normalize("NFD"), deflate: true, descriptor: true })],
  ])("names in %s: every recipe in, named in NFC", async (_, form) => {
    const names = ["Crème brûlée.paprikarecipe", "Spätzle.paprikarecipe", "Jalapeño poppers.paprikarecipe", "Plain.paprikarecipe"];
    const bytes = rawZip(names.map((n, i) => ({ ...form(n), data: recipe(`Title ${i}`) })));
    const posted = await run(bytes, "Export.paprikarecipes");
    expect(titles(posted)).toEqual(["Title 0", "Title 1", "Title 2", "Title 3"]);
    expect(files(posted)).toEqual(names);
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 4 });
  });

  test("macOS metadata beside three recipes in a folder is neither counted nor reported", async () => {
    const apple = new Uint8Array([0, 5, 22, 7, 0, 2, 0, 0, ...new TextEncoder().encode("Mac OS X        ")]);
    const bytes = rawZip([
      { name: "My Recipes/", data: new Uint8Array(0) },
      { name: "My Recipes/Tart.paprikarecipe", data: recipe("Tart") },
      { name: "__MACOSX/My Recipes/._Tart.paprikarecipe", data: apple },
      { name: "My Recipes/.DS_Store", data: new Uint8Array([0, 0, 0, 1, 66, 117, 100, 49]) },
      { name: "__MACOSX/._x.paprikarecipe", data: apple },
      { name: "._y.paprikarecipe", data: apple },
      { name: "My Recipes/Soup.paprikarecipe", data: recipe("Soup") },
      { name: "My Recipes\\Pie.paprikarecipe", data: recipe("Pie") },
      { name: "My Recipes\\._Pie.paprikarecipe", data: apple },
      { name: ".DS_Store", data: new Uint8Array([0, 0, 0, 1]) },
    ]);
    const posted = await run(bytes, "Export.paprikarecipes");
    expect(progress(posted)[0]).toEqual({ phase: "extracting", total: 3, extracted: 0 });
    expect(titles(posted)).toEqual(["Tart", "Soup", "Pie"]);
    expect(progress(posted).map((p) => p.extracted)).toEqual([0, 1, 2, 3]);
    expect(skipped(posted)).toEqual([]);
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 3 });
  });

  test.each([
    ["compressed in a way not read", { method: 12 }, "compression method 12 is not supported"],
    ["encrypted", { encrypted: true }, "encrypted"],
  ])("an entry %s is skipped with that reason", async (_, form, reason) => {
    const bytes = rawZip([{ name: "a.paprikarecipe", data: recipe("A") }, { name: "b.paprikarecipe", data: recipe("B"), ...form }]);
    const posted = await run(bytes, "x.paprikarecipes");
    expect(skipped(posted)).toEqual([{ entry: "b.paprikarecipe", reason }]);
    expect(last(posted)).toEqual({ type: "complete", totalRecipes: 1 });
  });

  test.each([
    ["every entry pointing at one entry's data", (data: Uint8Array) => [
      { name: "Bomb.paprikarecipe", data },
      ...Array.from({ length: 50 }, (_, i) => ({ name: `Copy ${i}.paprikarecipe`, data, sharesDataOf: 0 })),
    ], "invalid zip data: entries overlap"],
    ["a second name for the first entry among real ones", (data: Uint8Array) => [
      { name: "a.paprikarecipe", data },
      { name: "b.paprikarecipe", data: recipe("B") },
      { name: "again/a.paprikarecipe", data, sharesDataOf: 0 },
    ], "invalid zip data: entries overlap"],
    ["an entry whose directory record points into the middle of another", (data: Uint8Array) => [
      { name: "a.paprikarecipe", data },
      { name: "b.paprikarecipe", data, offsetPlus: -20 },
    ], "invalid zip data: entries overlap"],
    ["an entry said to lie past the data", (data: Uint8Array) => [
      { name: "a.paprikarecipe", data },
      { name: "b.paprikarecipe", data, offsetPlus: 100_000 },
    ], "invalid zip data: an entry lies outside the archive"],
  ])("%s is refused as a damaged archive before anything is read", async (_, entries, message) => {
    const posted = await run(rawZip(entries(recipe("A"))), "x.paprikarecipes");
    expect(posted).toEqual([{ type: "error", message }]);
  });

  test("what the whole import unpacks is bounded by the file's size, however the entries are cut", async () => {
    // each entry a fair size on its own, together far more than a file this small can honestly hold
    const big = new Uint8Array(gzipSync(JSON.stringify(paprikaRecipe({ directions: "Stir. ".repeat(40_000) }))));
    const entries = Array.from({ length: 30 }, (_, i) => ({ name: `r${i}.paprikarecipe`, data: big }));
    const bytes = rawZip(entries);
    const posted = await run(bytes, "x.paprikarecipes", { inflateBytes: 20 * bytes.length });
    expect(last(posted)).toEqual({ type: "error", message: expect.stringMatching(/^The file unpacks to far more than a recipe export of its size/) });
    expect(batches(posted).flat().length).toBeLessThan(30);
  });

  test.each([
    ["ingredient lines", { ingredients: Array.from({ length: MAX_RECIPE_LINES + 1 }, (_, i) => `${i} g salt`).join("\n") }, `has ${MAX_RECIPE_LINES + 1} ingredient lines, more than the ${MAX_RECIPE_LINES} a recipe may have`],
    ["categories", { categories: Array.from({ length: MAX_RECIPE_CATEGORIES + 5 }, (_, i) => `c${i}`) }, `has ${MAX_RECIPE_CATEGORIES + 5} categories, more than the ${MAX_RECIPE_CATEGORIES} a recipe may have`],
    ["a description", { description: "x".repeat(700_000) }, "its description is longer than the 655360 characters the store can take"],
  ])("a recipe with more %s than any real one is a failure with its reason", async (_, fields, reason) => {
    const bytes = rawZip([{ name: "ok.paprikarecipe", data: recipe("OK") }, { name: "huge.paprikarecipe", data: gzipJson(paprikaRecipe(fields)) }]);
    const posted = await run(bytes, "x.paprikarecipes");
    expect(titles(posted)).toEqual(["OK"]);
    expect(skipped(posted)).toEqual([{ entry: "huge.paprikarecipe", reason }]);
  });

  test("exactly the most lines and categories a recipe may have still come in", async () => {
    const fields = { ingredients: Array.from({ length: MAX_RECIPE_LINES }, (_, i) => `${i} g salt`).join("\n"), categories: Array.from({ length: MAX_RECIPE_CATEGORIES }, (_, i) => `c${i}`) };
    const posted = await run(rawZip([{ name: "full.paprikarecipe", data: gzipJson(paprikaRecipe(fields)) }]), "x.paprikarecipes");
    const batch = posted.find((m) => m.type === "batch");
    expect(batch?.type === "batch" && [batch.recipes[0]!.ingredients.length, batch.recipes[0]!.categories.length]).toEqual([MAX_RECIPE_LINES, MAX_RECIPE_CATEGORIES]);
  });

  test("bytes in front of the archive (a self-extracting stub) move every offset, and the archive still reads", async () => {
    const bytes = rawZip([{ name: "a.paprikarecipe", data: recipe("A") }, { name: "b.paprikarecipe", data: recipe("B"), deflate: true }], { prefix: new Uint8Array(777).fill(0x4d) });
    expect(titles(await run(bytes, "x.paprikarecipes"))).toEqual(["A", "B"]);
  });

  test.each([
    ["a central directory with its second record damaged", (z: Uint8Array) => {
      const c = z.slice();
      c[Buffer.from(c).lastIndexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02]))] = 0;
      return c;
    }],
    ["no end record", (z: Uint8Array) => z.slice(0, z.length - 22)],
  ])("%s fails the import with the reader's message", async (_, damage) => {
    const posted = await run(damage(rawZip([named(1), named(2)].map(([name, json]) => ({ name, data: gzipJson(json) })))), "x.paprikarecipes");
    expect(posted).toEqual([{ type: "error", message: expect.stringMatching(/^invalid zip data/) }]);
  });
});

describe("a file read by parts", () => {
  /** A Blob that records every part read from it. */
  class RecordingBlob extends Blob {
    constructor(parts: BlobPart[], readonly reads: { offset: number; length: number }[] = [], readonly failAfter = Infinity) {
      super(parts);
    }
    override slice(start = 0, end = this.size): Blob {
      this.reads.push({ offset: start, length: end - start });
      if (this.reads.length > this.failAfter) return { arrayBuffer: () => Promise.reject(new DOMException("The file changed", "NotReadableError")), stream: () => new ReadableStream({ pull: (c) => c.error(new DOMException("The file changed", "NotReadableError")) }) } as unknown as Blob;
      return super.slice(start, end);
    }
  }
  const fileRun = async (blob: Blob, fileName: string, options: { batchBytes?: number } = {}) => {
    const posted: ImportWorkerOutput[] = [];
    await runImportExtraction({ type: "extract_file", file: blob, fileName, provider: "paprika" }, (m) => posted.push(m), options);
    return posted;
  };

  test("the directory is read once from the end, then each entry once from its offset, never the whole file", async () => {
    const photo = randomBytes(300_000).toString("base64");
    const entries = Array.from({ length: 40 }, (_, i) => [`r${i}.paprikarecipe`, paprikaRecipe({ name: `R${i}`, photo_data: i === 3 ? photo : undefined })] as const);
    const bytes = paprikaArchive(entries, 6);
    const blob = new RecordingBlob([bytes]);
    const posted = await fileRun(blob, "big.paprikarecipes");
    expect(batches(posted).flat()).toHaveLength(40);
    // one read of the tail, one of the directory, then a header and a body per entry, in file order
    expect(blob.reads).toHaveLength(2 + 2 * 40);
    const entryReads = blob.reads.slice(2);
    expect(entryReads.map((r) => r.offset)).toEqual([...entryReads.map((r) => r.offset)].sort((a, b) => a - b));
    const largestEntry = Math.max(...entries.map(([, json]) => gzipJson(json).length));
    expect(Math.max(...blob.reads.map((r) => r.length))).toBeLessThan(largestEntry + 1024);
    // each byte once, besides the tail searched for the directory's end
    expect(blob.reads.reduce((sum, r) => sum + r.length, 0)).toBeLessThan(bytes.length + 65_557);
  });

  test("photo-heavy records are cut into lighter batches, still in file order", async () => {
    const photo = "A".repeat(40_000);
    const entries = Array.from({ length: 10 }, (_, i) => [`r${i}.paprikarecipe`, paprikaRecipe({ name: `R${i}`, photo_data: photo })] as const);
    const posted = await fileRun(new Blob([paprikaArchive(entries)]), "x.paprikarecipes", { batchBytes: 100_000 });
    expect(batches(posted)).toEqual([["R0", "R1", "R2"], ["R3", "R4", "R5"], ["R6", "R7", "R8"], ["R9"]]);
  });

  test("a file that stops being readable ends the import with one read error, not a failure per entry", async () => {
    const bytes = paprikaArchive(Array.from({ length: 10 }, (_, i) => named(i)));
    const posted = await fileRun(new RecordingBlob([bytes], [], 6), "x.paprikarecipes");
    expect(last(posted)).toEqual({ type: "error", message: "Failed to read file: NotReadableError: The file changed" });
    expect(posted.filter((m) => m.type === "complete")).toEqual([]);
  });

  test("a single recipe file is read from the Blob", async () => {
    const posted = await fileRun(new Blob([gzipJson(paprikaRecipe({ name: "Solo" }))]), "Solo.paprikarecipe");
    expect(batches(posted)).toEqual([["Solo"]]);
  });
});
