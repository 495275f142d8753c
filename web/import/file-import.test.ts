import { JSDOM } from "jsdom";
import { describe, expect, test } from "vitest";
import { settled, storeWithWorker } from "../store/client/quenli-fixture.ts";
import { err, ok } from "../store/core/index.ts";
import { appSchema } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
import { createMethodSanitizer } from "../model/method-html.ts";
import { IMAGE_FIT_STEPS } from "../ui/recipes/images/size.ts";
import { importRecipeFile, type FileImportDeps } from "./file-import.ts";
import { progressView } from "../ui/import/import-views.ts";
import { MAX_RECIPE_LINES } from "./extract.ts";
import { IMPORT_INSERT_YIELD_EVERY } from "./file-import.ts";
import { bufferOf, gzipJson, inProcessWorker, paprikaArchive, paprikaRecipe, rawZip, scriptedWorker, type PaprikaJson, type RawEntry } from "./import-fixture.ts";
import { getImportRatings, getTrimRecipeName, setImportRatings, setTrimRecipeName, type OptionStorage } from "./options.ts";
import { normalizeLineEndings, trimRecipeWord } from "./text.ts";
import type { ImportedRecipe, ImportProgress, ImportWorkerInput } from "./types.ts";

const sanitize = createMethodSanitizer(new JSDOM("").window as never);
const JPEG_BASE64 = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]).toString("base64");

const memoryStorage = (entries: Record<string, string> = {}): OptionStorage & { entries: Record<string, string> } => ({
  entries,
  getItem: (key) => entries[key] ?? null,
  setItem: (key, value) => void (entries[key] = value),
});

// Pictures are decoded by the browser; here a JPEG is known by its first bytes.
const fitImage: FileImportDeps["fitImage"] = async (source, fits) => {
  const bytes = Buffer.from(source.slice(source.indexOf(",") + 1), "base64");
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) throw new Error("Failed to load image");
  return fits(source) ? ok({ dataUrl: source, step: IMAGE_FIT_STEPS[0]! }) : err({ type: "ImageTooLarge" as const, smallest: source.length });
};

function setup(storage = memoryStorage()) {
  const fixture = storeWithWorker(appSchema);
  const store = fixture.quenli as AppStore;
  const events: string[] = [];
  const warnings: unknown[][] = [];
  const deps: FileImportDeps = {
    store,
    storage,
    sanitize: (html) => {
      events.push("recipe");
      return sanitize(html);
    },
    fitImage,
    pause: async () => void events.push("pause"),
    createWorker: inProcessWorker,
    console: { error: () => undefined, warn: (...args: unknown[]) => void warnings.push(args) },
  };
  return { store, deps, events, warnings };
}

async function tables(store: AppStore) {
  await settled(store);
  const [recipes, ingredients, tags, images] = await Promise.all([
    store.loadQuery(store.createQuery((db) => db.selectFrom("recipes").select(["id", "title", "description", "method", "rating", "url", "prepTime", "cookTime", "totalTime", "servings"]).orderBy("createdAt"))),
    store.loadQuery(store.createQuery((db) => db.selectFrom("ingredients").select(["recipeId", "item"]).orderBy("createdAt"))),
    store.loadQuery(store.createQuery((db) => db.selectFrom("recipeTags").select(["recipeId", "tag"]).orderBy("createdAt"))),
    store.loadQuery(store.createQuery((db) => db.selectFrom("images").select(["relation", "relationId", "image", "sortOrder"]).orderBy("createdAt"))),
  ]);
  return { recipes, ingredients, tags, images };
}

const archive = (recipes: PaprikaJson[]) => ({
  name: "export.paprikarecipes",
  arrayBuffer: bufferOf(paprikaArchive(recipes.map((recipe, i) => [`r${String(i).padStart(3, "0")}.paprikarecipe`, recipe]))),
});
const numbered = (n: number, extra: PaprikaJson = {}) => Array.from({ length: n }, (_, i) => paprikaRecipe({ name: `Recipe ${i + 1}`, ...extra }));
const inserting = (reports: ImportProgress[]) => reports.filter((r) => r.phase === "inserting");

describe("importing a file", () => {
  test("a name no provider takes answers at once and starts no worker", async () => {
    const { deps } = setup();
    let started = 0;
    const result = await importRecipeFile({ name: "notes.txt", arrayBuffer: new ArrayBuffer(4) }, {}, { ...deps, createWorker: () => (started++, inProcessWorker()) });
    expect(result).toEqual({ success: false, imported: 0, failed: 0, errors: ["Unsupported file type: notes.txt"] });
    expect(started).toBe(0);
  });

  test("seven recipes: saving reports before the 1st, 4th and 7th and once at the end, counting only rows the store took", async () => {
    const { deps, store } = setup();
    const reports: ImportProgress[] = [];
    const file = archive(numbered(7));
    const result = await importRecipeFile(file, { onProgress: (p) => reports.push(p) }, deps);
    expect(result).toEqual({ success: true, imported: 7, failed: 0, errors: [] });
    // the seven are one worker batch, so one store batch: none is in before all are
    expect(inserting(reports).map((r) => [r.inserted, r.phase === "inserting" && r.currentRecipe])).toEqual([
      [0, "Recipe 1"],
      [0, "Recipe 4"],
      [0, "Recipe 7"],
      [7, ""],
    ]);
    expect(reports.filter((r) => r.phase === "extracting")).toHaveLength(8);
    // the file's bytes went to the worker, not a copy
    expect(file.arrayBuffer.byteLength).toBe(0);
    expect((await tables(store)).recipes).toHaveLength(7);
  });

  test("twelve recipes in one batch pause for an idle period after the 5th and the 10th", async () => {
    const { deps, events } = setup();
    await importRecipeFile(archive(numbered(12)), {}, deps);
    expect(events.join(" ")).toBe(
      "recipe recipe recipe recipe recipe pause recipe recipe recipe recipe recipe pause recipe recipe",
    );
  });

  test("saving reports carry the total the worker found in the directory, before the worker completes", async () => {
    const { deps } = setup();
    const worker = scriptedWorker();
    const reports: ImportProgress[] = [];
    const done = importRecipeFile(archive([]), { onProgress: (p) => reports.push(p) }, { ...deps, createWorker: () => worker.port });
    const recipe = (title: string): ImportedRecipe => ({ entry: title, title, directions: "x", rating: 0, ingredients: [], categories: [] });
    worker.deliver({ type: "progress", progress: { phase: "extracting", total: 5, extracted: 0 } });
    worker.deliver({ type: "batch", recipes: [recipe("A"), recipe("B"), recipe("C"), recipe("D")] });
    await new Promise((resolve) => setTimeout(resolve, 20));
    // the four wait for more to fill their store batch; until then none counts as in
    expect(inserting(reports).map((r) => [r.total, r.inserted])).toEqual([[5, 0], [5, 0]]);
    expect(worker.sent.map((m) => m.type)).toEqual(["extract_buffer", "batch_saved"]);
    worker.deliver({ type: "skipped", entry: "E.paprikarecipe", reason: "not JSON text" });
    worker.deliver({ type: "complete", totalRecipes: 4 });
    expect(await done).toEqual({ success: false, imported: 4, failed: 1, errors: ["Failed to import: E.paprikarecipe (not JSON text)"] });
    expect(inserting(reports).at(-1)).toEqual({ phase: "inserting", total: 5, inserted: 5, currentRecipe: "" });
    expect(worker.isTerminated()).toBe(true);
  });

  test("a cancel ends the worker at once and answers with what was saved; nothing after it is saved", async () => {
    const { deps, store } = setup();
    const worker = scriptedWorker();
    const controller = new AbortController();
    const done = importRecipeFile(archive([]), { signal: controller.signal }, { ...deps, createWorker: () => worker.port });
    const recipe = (i: number): ImportedRecipe => ({ entry: `e${i}`, title: `R${i}`, directions: "x", rating: 0, ingredients: ["1 egg"], categories: [] });
    worker.deliver({ type: "progress", progress: { phase: "extracting", total: 100, extracted: 0 } });
    worker.deliver({ type: "batch", recipes: Array.from({ length: 3 }, (_, i) => recipe(i)) });
    await new Promise((resolve) => setTimeout(resolve, 20));
    worker.deliver({ type: "batch", recipes: Array.from({ length: 25 }, (_, i) => recipe(i + 3)) });
    controller.abort();
    expect(worker.isTerminated()).toBe(true);
    const result = await done;
    expect(result).toMatchObject({ success: false, failed: 0, errors: ["Import cancelled"] });
    worker.deliver({ type: "batch", recipes: [recipe(99)] });
    // what was ready when the cancel came is saved and counted; the batch being read stops at its recipe in hand
    const saved = (await tables(store)).recipes.map((r) => r.title).sort();
    expect(saved.slice(0, 3)).toEqual(["R0", "R1", "R2"]);
    expect(saved.length).toBe(result.imported);
    expect(result.imported).toBeLessThanOrEqual(4);
  });

  test("a worker error while a batch is being saved answers after the drain, with the saved recipes counted", async () => {
    const { deps, store } = setup();
    const worker = scriptedWorker();
    const done = importRecipeFile(archive([]), {}, { ...deps, createWorker: () => worker.port });
    const recipe = (i: number): ImportedRecipe => ({ entry: `e${i}`, title: `R${i}`, directions: "x", rating: 0, ingredients: ["1 egg"], categories: [] });
    worker.deliver({ type: "batch", recipes: Array.from({ length: 12 }, (_, i) => recipe(i)) });
    worker.deliver({ type: "error", message: "the disk went away" });
    expect(await done).toEqual({ success: false, imported: 12, failed: 1, errors: ["the disk went away"] });
    expect(worker.isTerminated()).toBe(true);
    expect((await tables(store)).recipes).toHaveLength(12);
  });

  test("a worker error after the directory was read counts every entry left unread as failed, never more than the total", async () => {
    const { deps } = setup();
    const worker = scriptedWorker();
    const done = importRecipeFile(archive([]), {}, { ...deps, createWorker: () => worker.port });
    const recipe = (i: number): ImportedRecipe => ({ entry: `e${i}`, title: `R${i}`, directions: "x", rating: 0, ingredients: [], categories: [] });
    worker.deliver({ type: "progress", progress: { phase: "extracting", total: 30, extracted: 0 } });
    worker.deliver({ type: "batch", recipes: Array.from({ length: 10 }, (_, i) => recipe(i)) });
    worker.deliver({ type: "error", message: "Failed to read file: NotReadableError" });
    expect(await done).toEqual({ success: false, imported: 10, failed: 20, errors: ["Failed to read file: NotReadableError"] });
    expect(worker.isTerminated()).toBe(true);
  });

  test("a crashed worker answers with its message; a file that cannot be read starts nothing", async () => {
    const { deps } = setup();
    const worker = scriptedWorker();
    const done = importRecipeFile(archive([]), {}, { ...deps, createWorker: () => worker.port });
    worker.crash("Uncaught SyntaxError");
    expect(await done).toEqual({ success: false, imported: 0, failed: 1, errors: ["Worker error: Uncaught SyntaxError"] });

    const broken = new File(["x"], "a.paprikarecipes");
    Object.defineProperty(broken, "slice", { value: () => ({ arrayBuffer: () => Promise.reject(new Error("NotReadableError")) }) });
    const second = scriptedWorker();
    expect(await importRecipeFile(broken, {}, { ...deps, createWorker: () => second.port })).toEqual({
      success: false,
      imported: 0,
      failed: 0,
      errors: ["Failed to read file: NotReadableError"],
    });
    expect(second.isTerminated()).toBe(true);
    expect(second.sent).toEqual([]);
  });

  test("one damaged entry of five is a failure with its name and reason, not a complete success", async () => {
    const { deps } = setup();
    const entries: [string, unknown][] = numbered(5).map((recipe, i) => [`r${i}.paprikarecipe`, recipe]);
    entries[2] = ["r2.paprikarecipe", new Uint8Array([9, 9, 9])];
    const result = await importRecipeFile({ name: "x.paprikarecipes", arrayBuffer: bufferOf(paprikaArchive(entries)) }, {}, deps);
    expect(result).toMatchObject({ success: false, imported: 4, failed: 1 });
    expect(result.errors).toEqual([expect.stringMatching(/^Failed to import: r2\.paprikarecipe \(not readable gzip data/)]);
  });

  test("an empty title fails alone, named by its entry; an over-long line and a bad photo leave the recipe in part", async () => {
    const { deps, store, warnings } = setup();
    const long = "x".repeat(1001);
    const recipes = [
      paprikaRecipe({ name: "Good" }),
      paprikaRecipe({ name: "" }),
      paprikaRecipe({ name: "Long line", ingredients: `1 egg\n${long}\n2 cups milk`, categories: ["ok", long] }),
      paprikaRecipe({ name: "Bad photo", photo_data: Buffer.from("GIF89a").toString("base64") }),
      paprikaRecipe({ name: "Photo", photo_data: JPEG_BASE64 }),
    ];
    const result = await importRecipeFile(archive(recipes), {}, deps);
    expect(result).toEqual({
      success: false,
      imported: 4,
      failed: 1,
      errors: [
        "Failed to import: r001.paprikarecipe",
        "Imported in part: Long line (1 ingredient line, 1 tag left out)",
        "Imported in part: Bad photo (the photo left out)",
      ],
    });
    const { recipes: saved, ingredients, tags, images } = await tables(store);
    // rows of one store batch share their creation time, so their order is not compared
    expect(saved.map((r) => r.title).sort()).toEqual(["Bad photo", "Good", "Long line", "Photo"]);
    const idOf = (title: string) => saved.find((r) => r.title === title)!.id;
    const longId = idOf("Long line");
    expect(ingredients.filter((i) => i.recipeId === longId).map((i) => i.item).sort()).toEqual(["1 egg", "2 cups milk"]);
    expect(tags.filter((t) => t.recipeId === longId).map((t) => t.tag)).toEqual(["ok"]);
    expect(images.map((i) => i.relationId)).toEqual([idOf("Photo")]);
    expect(warnings.map((w) => w.slice(0, 2))).toEqual([["Failed to compress image for recipe:", "Bad photo"]]);
  });

  test("every field the export carries reaches its column, tag or picture", async () => {
    const { deps, store } = setup();
    await importRecipeFile(archive([paprikaRecipe({ photo_data: JPEG_BASE64 })]), {}, deps);
    const { recipes, ingredients, tags, images } = await tables(store);
    const { id, ...recipe } = recipes[0]!;
    expect(recipe).toEqual({
      title: "Lemon Tart",
      description: "Sharp and buttery.",
      method: "<p>Make the pastry.</p>\n<p>Bake it blind.</p>\n<p>Fill and bake.</p>\n",
      rating: 8,
      url: "https://example.org/tart",
      prepTime: "20 mins",
      cookTime: "40 mins",
      totalTime: "1 hr",
      servings: "8",
    });
    const byText = (a: { item?: unknown; tag?: unknown }, b: { item?: unknown; tag?: unknown }) => String(a.item ?? a.tag).localeCompare(String(b.item ?? b.tag));
    expect([...ingredients].sort(byText)).toEqual(["100 g butter", "200 g flour", "3 lemons"].map((item) => ({ recipeId: id, item })));
    expect([...tags].sort(byText)).toEqual(["Baking", "Desserts"].map((tag) => ({ recipeId: id, tag })));
    expect(images).toEqual([{ relation: "recipes", relationId: id, image: `data:image/jpeg;base64,${JPEG_BASE64}`, sortOrder: 0 }]);
  });

  test("absent fields are null, and hostile markup in the directions is sanitised", async () => {
    const { deps, store } = setup();
    const bare = { name: "Bare", ingredients: "1 egg", directions: 'Mix <img src=x onerror="alert(1)">\r\nBake<script>alert(2)</script>\rServe' };
    await importRecipeFile(archive([bare]), {}, deps);
    const { recipes } = await tables(store);
    expect(recipes[0]).toMatchObject({ description: null, url: null, prepTime: null, cookTime: null, totalTime: null, servings: null, rating: 0 });
    expect(recipes[0]!.method).toBe("<p>Mix </p>\n<p>Bake</p>\n<p>Serve</p>\n");
  });

  test.each([
    [{}, 4, 8],
    [{ "sorbel-import-ratings": "false" }, 4, 0],
    [{ "sorbel-import-ratings": "no" }, 4.5, 9],
  ])("with options %j a rating of %d is stored as %d", async (entries, rating, stored) => {
    const { deps, store } = setup(memoryStorage({ ...entries }));
    await importRecipeFile(archive([paprikaRecipe({ rating })]), {}, deps);
    expect((await tables(store)).recipes[0]!.rating).toBe(stored);
  });

  test("with the trim option the word recipe leaves the titles", async () => {
    const { deps, store } = setup(memoryStorage({ "sorbel-trim-recipe-from-name": "true" }));
    await importRecipeFile(archive(["Recipe: Lemon Tart", "Lemon Tart Recipe", "Recipe"].map((name) => paprikaRecipe({ name }))), {}, deps);
    expect((await tables(store)).recipes.map((r) => r.title).sort()).toEqual(["Lemon Tart", "Lemon Tart", "Recipe"]);
  });

  test("the same file twice gives every recipe twice", async () => {
    const { deps, store } = setup();
    await importRecipeFile(archive(numbered(3)), {}, deps);
    await importRecipeFile(archive(numbered(3)), {}, deps);
    expect((await tables(store)).recipes.map((r) => r.title).sort()).toEqual(["Recipe 1", "Recipe 1", "Recipe 2", "Recipe 2", "Recipe 3", "Recipe 3"]);
  });
});

describe("counts through the whole import", () => {
  const good = (name: string): RawEntry => ({ name, data: gzipJson(paprikaRecipe({ name: name.replace(/^.*\//, "").replace(".paprikarecipe", "") })) });
  const apple = new Uint8Array([0, 5, 22, 7, 0, 2, 0, 0, ...new TextEncoder().encode("Mac OS X        ")]);
  const thirty = Array.from({ length: 30 }, (_, i) => good(`Export/Recipe ${i + 1}.paprikarecipe`));
  const rows: [string, RawEntry[], { total: number; imported: number; failed: number; errors: (string | RegExp)[] }][] = [
    [
      "30 recipes and 4 damaged entries",
      [...thirty.slice(0, 10), { name: "Export/Broken 1.paprikarecipe", data: new Uint8Array([31, 139, 8, 0, 1, 2]) }, ...thirty.slice(10, 20),
        { name: "Export/Broken 2.paprikarecipe", data: new TextEncoder().encode("{}") }, { name: "Export/Broken 3.paprikarecipe", data: gzipJson({ name: "no lines" }) },
        ...thirty.slice(20), { name: "Export/Broken 4.paprikarecipe", data: gzipJson(["a list"]) }],
      { total: 34, imported: 30, failed: 4, errors: [/^Failed to import: Export\/Broken 1\.paprikarecipe \(not readable gzip data/, /^Failed to import: Export\/Broken 2\.paprikarecipe \(not readable gzip data/, "Failed to import: Export/Broken 3.paprikarecipe (no ingredients text)", "Failed to import: Export/Broken 4.paprikarecipe (not a recipe object)"] },
    ],
    [
      "entries compressed or locked in ways not read",
      [good("Tart.paprikarecipe"), { ...good("Locked.paprikarecipe"), encrypted: true }, { ...good("Odd.paprikarecipe"), method: 14 }, good("Soup.paprikarecipe")],
      { total: 4, imported: 2, failed: 2, errors: ["Failed to import: Locked.paprikarecipe (encrypted)", "Failed to import: Odd.paprikarecipe (compression method 14 is not supported)"] },
    ],
    [
      "macOS companions, folders and .DS_Store beside the recipes",
      [{ name: "Recettes/", data: new Uint8Array(0) }, good("Recettes/Crème brûlée.paprikarecipe"), { name: "__MACOSX/Recettes/._Crème brûlée.paprikarecipe", data: apple },
        { name: "Recettes/.DS_Store", data: new Uint8Array([0, 0, 0, 1]) }, good("Recettes/Phở bò.paprikarecipe"), { name: "Recettes/._Phở bò.paprikarecipe", data: apple }, good("Recettes/Köfte.paprikarecipe")],
      { total: 3, imported: 3, failed: 0, errors: [] },
    ],
    [
      "sub-folders, deflated entries, names in NFD",
      [{ ...good("Desserts/Tarts/Tarte Tatin.paprikarecipe"), deflate: true }, { ...good("Soups/Gazpacho andaluz.paprikarecipe"), descriptor: true, deflate: true }, { ...good("Spätzle.paprikarecipe".normalize("NFD")) }],
      { total: 3, imported: 3, failed: 0, errors: [] },
    ],
    [
      "entries sharing one entry's data",
      [good("Tart.paprikarecipe"), ...Array.from({ length: 200 }, (_, i): RawEntry => ({ ...good(`Copy ${i}.paprikarecipe`), sharesDataOf: 0 }))],
      { total: 0, imported: 0, failed: 1, errors: ["invalid zip data: entries overlap"] },
    ],
    [
      "a recipe of more lines than any real one",
      [good("Tart.paprikarecipe"), { name: "Huge.paprikarecipe", data: gzipJson(paprikaRecipe({ ingredients: "1 egg\n".repeat(20_000) })) }, good("Soup.paprikarecipe")],
      { total: 3, imported: 2, failed: 1, errors: [`Failed to import: Huge.paprikarecipe (has 20000 ingredient lines, more than the ${MAX_RECIPE_LINES} a recipe may have)`] },
    ],
  ];

  test.each(rows)("%s: one total from start to end, never passed, and the page yields while saving", async (_, entries, expected) => {
    const { deps, events, store } = setup();
    const shown: string[] = [];
    const counts: { phase: string; done: number; total: number }[] = [];
    const onProgress = (p: ImportProgress) => {
      shown.push(progressView(p).count);
      counts.push({ phase: p.phase, done: p.phase === "extracting" ? p.extracted : p.inserted, total: p.total });
    };
    const result = await importRecipeFile({ name: "Export.paprikarecipes", arrayBuffer: bufferOf(rawZip(entries)) }, { onProgress }, deps);
    expect(result).toEqual({ success: expected.failed === 0, imported: expected.imported, failed: expected.failed, errors: expected.errors.map((e) => (typeof e === "string" ? e : expect.stringMatching(e))) });
    // an archive refused before its directory is read counts as one failure
    expect(result.imported + result.failed).toBe(expected.total === 0 ? 1 : expected.total);
    // the total shown is fixed when the directory is read; no count passes it or goes back within its phase
    expect(new Set(counts.map((c) => c.total))).toEqual(new Set(counts.length === 0 ? [] : [expected.total]));
    for (const phase of ["extracting", "inserting"]) {
      const done = counts.filter((c) => c.phase === phase).map((c) => c.done);
      expect(done).toEqual([...done].sort((a, b) => a - b));
      expect(done.every((n) => n <= expected.total)).toBe(true);
    }
    if (expected.total > 0) {
      expect(shown[0]).toBe(`0 of ${expected.total} recipes`);
      expect(shown.at(-1)).toBe(`${expected.total} of ${expected.total} recipes`);
    }
    // never more recipes handled in a row than the drain saves between its pauses
    const runs = events.join(" ").split("pause").map((run) => run.split(" ").filter((e) => e === "recipe").length);
    expect(Math.max(...runs)).toBeLessThanOrEqual(IMPORT_INSERT_YIELD_EVERY);
    expect((await tables(store)).recipes).toHaveLength(expected.imported);
  });
});

/** The store, but throwing where `fails` says, as a store in trouble would. */
function throwingStore(store: AppStore, fails: (table: string, values: Record<string, unknown>) => boolean): AppStore {
  return new Proxy(store, {
    get(target, key) {
      if (key === "insert")
        return (table: string, values: Record<string, unknown>, options?: { onlyValidate?: boolean }) => {
          if (options?.onlyValidate !== true && fails(table, values)) throw new Error("database disk image is malformed");
          return (target.insert as (...args: unknown[]) => unknown)(table, values, options);
        };
      const value = Reflect.get(target, key, target) as unknown;
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

describe("saving that fails", () => {
  test("a recipe whose rows the store throws on fails with its reason; the rest of a long import goes on", async () => {
    const { deps, store } = setup();
    const failing = throwingStore(store, (table, values) => table === "recipes" && /^Recipe \d*7$/.test(String(values.title)));
    const result = await importRecipeFile(archive(numbered(80)), {}, { ...deps, store: failing });
    // 7, 17, ..., 77: eight of them, across all four worker batches
    expect(result).toMatchObject({ success: false, imported: 72, failed: 8 });
    expect(result.errors[0]).toBe("Failed to import: Recipe 7 (database disk image is malformed)");
    expect((await tables(store)).recipes).toHaveLength(72);
  });

  test.each([
    ["its third line", (table: string, n: number) => table === "ingredients" && n === 3],
    ["its last tag", (table: string, n: number) => table === "recipeTags" && n === 2],
    ["its photo", (table: string) => table === "images"],
  ])("a store that throws on %s of the third recipe leaves no row of that recipe and saves the others whole", async (_, throwsOn) => {
    const { deps, store } = setup();
    const seen = new Map<string, number>();
    let current = "";
    const failing = throwingStore(store, (table, values) => {
      if (table === "recipes") current = String(values.title);
      if (current !== "Recipe 3") return false;
      const n = (seen.get(table) ?? 0) + 1;
      seen.set(table, n);
      return throwsOn(table, n);
    });
    const recipes = numbered(6, { photo_data: JPEG_BASE64, ingredients: "1 egg\n2 cups milk\n3 g salt\n4 tsp sugar", categories: ["Breakfast", "Quick"] });
    const result = await importRecipeFile(archive(recipes), {}, { ...deps, store: failing });
    expect(result).toEqual({ success: false, imported: 5, failed: 1, errors: ["Failed to import: Recipe 3 (database disk image is malformed)"] });
    const { recipes: saved, ingredients, tags, images } = await tables(store);
    expect(saved.map((r) => r.title).sort()).toEqual(["Recipe 1", "Recipe 2", "Recipe 4", "Recipe 5", "Recipe 6"]);
    const ids = new Set<string>(saved.map((r) => r.id));
    // every row belongs to a saved recipe, and each saved recipe has all of its rows
    for (const rows of [ingredients, tags, images]) expect(rows.every((row) => ids.has("recipeId" in row ? row.recipeId : row.relationId))).toBe(true);
    expect([ingredients.length, tags.length, images.length]).toEqual([20, 10, 5]);
  });

  test("a progress callback that throws ends the import with an answer, and the next import runs", async () => {
    const { deps, store } = setup();
    const onProgress = (p: ImportProgress) => {
      if (p.phase === "inserting" && p.inserted > 0) throw new Error("the view went away");
    };
    const recipes = numbered(60, { photo_data: JPEG_BASE64 });
    const result = await importRecipeFile(archive(recipes), { onProgress }, deps);
    expect(result.success).toBe(false);
    expect(result.imported + result.failed).toBe(60);
    expect(result.errors.at(-1)).toBe("Failed to import: the view went away");
    const before = (await tables(store)).recipes.length;
    expect(await importRecipeFile(archive(numbered(3)), {}, deps)).toEqual({ success: true, imported: 3, failed: 0, errors: [] });
    expect((await tables(store)).recipes).toHaveLength(before + 3);
  });

  test("each photo is announced before it is downscaled, and its recipe counts once its rows are queued", async () => {
    const { deps } = setup();
    const seen: [number, string][] = [];
    let latest: ImportProgress | undefined;
    const fit: FileImportDeps["fitImage"] = async (source, fits) => {
      // what the dialog shows while this photo is downscaled
      seen.push(latest?.phase === "inserting" ? [latest.inserted, latest.currentRecipe] : [-1, ""]);
      return fitImage!(source, fits);
    };
    const recipes = [paprikaRecipe({ name: "Plain" }), paprikaRecipe({ name: "A", photo_data: JPEG_BASE64 }), paprikaRecipe({ name: "B", photo_data: JPEG_BASE64 })];
    const reports: ImportProgress[] = [];
    await importRecipeFile(archive(recipes), { onProgress: (p) => (reports.push(p), (latest = p)) }, { ...deps, fitImage: fit });
    expect(seen).toEqual([
      [0, "A"],
      [0, "B"],
    ]);
    expect(inserting(reports).at(-1)).toMatchObject({ inserted: 3, currentRecipe: "" });
  });
});

describe("files handed over whole", () => {
  test.each([
    ["a browser file", (bytes: Uint8Array<ArrayBuffer>) => new File([bytes], "Export.paprikarecipes")],
    ["a host file as a Blob", (bytes: Uint8Array<ArrayBuffer>) => ({ name: "Export.paprikarecipes", blob: new Blob([bytes]) })],
  ])("%s goes to the worker as it is, not read into one buffer on the page", async (_, make) => {
    const { deps, store } = setup();
    let sent: ImportWorkerInput | undefined;
    const createWorker = () => {
      const worker = inProcessWorker();
      const post = worker.postMessage.bind(worker);
      worker.postMessage = (message, transfer) => ((sent ??= message), post(message, transfer));
      return worker;
    };
    const file = make(paprikaArchive(numbered(30).map((recipe, i) => [`r${i}.paprikarecipe`, recipe])));
    const result = await importRecipeFile(file, {}, { ...deps, createWorker });
    expect(result).toEqual({ success: true, imported: 30, failed: 0, errors: [] });
    expect(sent).toMatchObject({ type: "extract_file", fileName: "Export.paprikarecipes", provider: "paprika" });
    expect(sent?.type === "extract_file" && sent.file instanceof Blob).toBe(true);
    expect((await tables(store)).recipes).toHaveLength(30);
  });
});

describe("text and options", () => {
  test.each([
    ["Recipe: Lemon Tart", "Lemon Tart"],
    ["recipe – Lemon Tart", "Lemon Tart"],
    ["Lemon Tart Recipe", "Lemon Tart"],
    ["Lemon Tart — recipe  ", "Lemon Tart"],
    ["  Recipe  ", "Recipe"],
    ["Recipes for Two", "Recipes for Two"],
    ["Recipe Box Cookies", "Recipe Box Cookies"],
  ])("trimRecipeWord(%j) is %j", (title, trimmed) => expect(trimRecipeWord(title)).toBe(trimmed));

  test("line endings: CR LF, a lone CR and LF all become the given break", () => {
    expect(normalizeLineEndings("a\r\nb\rc\nd")).toBe("a\nb\nc\nd");
    expect(normalizeLineEndings("a\r\n\r\nb", "|")).toBe("a||b");
  });

  test("ratings are on and trimming off until switched, and the setters store true or false", () => {
    const storage = memoryStorage();
    expect([getImportRatings(storage), getTrimRecipeName(storage)]).toEqual([true, false]);
    setImportRatings(false, storage);
    setTrimRecipeName(true, storage);
    expect(storage.entries).toEqual({ "sorbel-import-ratings": "false", "sorbel-trim-recipe-from-name": "true" });
    expect([getImportRatings(storage), getTrimRecipeName(storage)]).toEqual([false, true]);
  });
});
