import { Document } from "flexsearch";
import { afterEach, describe, expect, test, vi } from "vitest";
import { settled, storeWithWorker } from "../store/client/quenli-fixture.ts";
import { createRecipeIndex, imageDataOf, imageDataQuery, type RecipeIndexOptions } from "./recipe-index.ts";
import { appSchema, type ImageId, type RecipeId } from "./schema.ts";
import { appStoreConfig, type AppStore } from "./store-setup.ts";

const newStore = (): AppStore => storeWithWorker(appSchema, appStoreConfig("")).quenli;

interface RecipeInput {
  readonly title: string;
  readonly method?: string;
  readonly lines?: readonly string[];
  readonly tags?: readonly string[];
}

const addRecipe = (store: AppStore, { title, method = "<p>Stir.</p>", lines = [], tags = [] }: RecipeInput): RecipeId => {
  const inserted = store.insert("recipes", { title, method, rating: 0 });
  if (!inserted.ok) throw new Error("invalid recipe");
  for (const item of lines) store.insert("ingredients", { recipeId: inserted.value.id, item });
  for (const tag of tags) store.insert("recipeTags", { recipeId: inserted.value.id, tag });
  return inserted.value.id;
};

/** Starts indexing and waits until the store and the index have both caught up. */
async function started(store: AppStore, options?: RecipeIndexOptions) {
  const index = createRecipeIndex(store, options);
  void index.startRecipeIndexing();
  await caughtUp(store, index);
  return index;
}

async function caughtUp(store: AppStore, index: ReturnType<typeof createRecipeIndex>): Promise<void> {
  await settled(store);
  await index.settled();
}

const titles = (list: ReadonlyArray<{ title: string }>) => list.map((s) => s.title);

afterEach(() => vi.restoreAllMocks());

describe("summaries from the store", () => {
  test("every live recipe is summarised with its lines and tags in order; a titleless row never enters", async () => {
    const store = newStore();
    const soup = addRecipe(store, { title: "Soup", lines: ["1 onion"], tags: ["Winter"] });
    addRecipe(store, { title: "Bread" });
    await settled(store);
    // Rows of one batch share their creation time; these come later.
    store.insert("ingredients", { recipeId: soup, item: "2 l water" });
    store.insert("recipeTags", { recipeId: soup, tag: "quick" });
    // A row written only through an update has no title.
    const titleless = store.update("recipes", { id: "AAAAAAAAAAAAAAAAAAAAAA" as RecipeId, rating: 3 });
    expect(titleless.ok).toBe(true);
    const index = await started(store);
    expect(titles(index.getAllRecipeSummaries())).toEqual(["Bread", "Soup"]);
    expect(index.getRecipeSummary(soup)).toEqual({
      id: soup,
      title: "Soup",
      rating: 0,
      createdAt: expect.any(String),
      tags: ["Winter", "quick"],
      ingredients: ["1 onion", "2 l water"],
      images: [],
      method: "<p>Stir.</p>",
    });
    expect(index.getRecipeSummary("AAAAAAAAAAAAAAAAAAAAAA" as RecipeId)).toBeUndefined();
  });

  test("a soft delete removes it from the map and the search; a restore brings it back, last", async () => {
    const store = newStore();
    const pear = addRecipe(store, { title: "Pear tart" });
    addRecipe(store, { title: "Plum tart" });
    const index = await started(store);
    store.update("recipes", { id: pear, isDeleted: 1 });
    await caughtUp(store, index);
    expect(index.getRecipeSummary(pear)).toBeUndefined();
    expect(titles(index.searchRecipes({ query: "tart" }))).toEqual(["Plum tart"]);
    store.update("recipes", { id: pear, isDeleted: 0 });
    await caughtUp(store, index);
    expect(titles(index.getAllRecipeSummaries())).toEqual(["Plum tart", "Pear tart"]);
  });

  test("edits of a recipe, its lines and its tags show in its summary and the search", async () => {
    const store = newStore();
    const soup = addRecipe(store, { title: "Soup", lines: ["1 onion"], tags: ["winter"] });
    const index = await started(store);
    const changed: RecipeId[][] = [];
    index.subscribeRecipeSummaries((ids) => changed.push([...ids]));
    const line = index.getRecipeSummary(soup)!;
    store.update("recipes", { id: soup, title: "Leek soup" });
    store.insert("ingredients", { recipeId: soup, item: "2 leeks" });
    store.insert("recipeTags", { recipeId: soup, tag: "green" });
    await caughtUp(store, index);
    expect(index.getRecipeSummary(soup)).toMatchObject({ title: "Leek soup", ingredients: ["1 onion", "2 leeks"], tags: ["winter", "green"] });
    expect(titles(index.searchRecipes({ query: "leeks" }))).toEqual(["Leek soup"]);
    expect(index.getAllTags()).toEqual(["green", "winter"]);
    expect(changed).toEqual([[soup]]);
    expect(line.title).toBe("Soup");
  });

  test("no summary holds picture data; the picture's query gives it, and nothing once it is deleted", async () => {
    const store = newStore();
    const soup = addRecipe(store, { title: "Soup" });
    const data = `data:image/jpeg;base64,${"A".repeat(2000)}`;
    const second = store.insert("images", { relation: "recipes", relationId: soup, image: data, sortOrder: 2 });
    const first = store.insert("images", { relation: "recipes", relationId: soup, image: data, sortOrder: 1 });
    store.insert("images", { relation: "recipes", relationId: soup, image: "", sortOrder: 0 });
    store.insert("images", { relation: "collections", relationId: soup, image: data, sortOrder: 0 });
    if (!first.ok || !second.ok) throw new Error("invalid image");
    const index = await started(store);
    expect(index.getRecipeSummary(soup)?.images).toEqual([first.value.id, second.value.id]);
    expect(JSON.stringify(index.getAllRecipeSummaries())).not.toContain("data:");

    const query = imageDataQuery(store, first.value.id as ImageId);
    store.subscribeQuery(query)(() => undefined);
    expect(imageDataOf(store.getQueryRows(query))).toBeNull();
    expect(imageDataOf(await store.loadQuery(query))).toBe(data);
    store.update("images", { id: first.value.id, isDeleted: 1 });
    await caughtUp(store, index);
    expect(imageDataOf(store.getQueryRows(query))).toBeNull();
    expect(index.getRecipeSummary(soup)?.images).toEqual([second.value.id]);
  });

  test("the method is found by its words, not by its markup", async () => {
    const store = newStore();
    addRecipe(store, { title: "Tart", method: "<p><strong>Mix</strong> &amp; bake</p>" });
    const index = await started(store);
    expect(titles(index.searchRecipes({ query: "mix" }))).toEqual(["Tart"]);
    expect(titles(index.searchRecipes({ query: "bake" }))).toEqual(["Tart"]);
    expect(index.searchRecipes({ query: "strong" })).toEqual([]);
    expect(index.searchRecipes({ query: "amp" })).toEqual([]);
  });
});

describe("indexing only what changed", () => {
  const queries = ["soup", "ingredient 3", "tag7", "recipe 12", "stir", "nothing here", "recipe", ""];

  test("at 1,000 recipes a line edit, a retitle and a new recipe each write one document; results equal a fresh build", async () => {
    const store = newStore();
    const ids = Array.from({ length: 1000 }, (_, r) =>
      addRecipe(store, {
        title: `Recipe ${(r * 7919) % 1000}`,
        lines: Array.from({ length: 10 }, (_, i) => `${i + 1} cups ingredient ${i}`),
        tags: [`tag${r % 20}`, `tag${(r + 1) % 20}`],
      }),
    );
    const index = await started(store);
    expect(index.getAllRecipeSummaries()).toHaveLength(1000);
    const add = vi.spyOn(Document.prototype, "add");
    // A replaced document goes through add twice (add, then update's own add): count documents.
    const written = () => new Set(add.mock.calls.map(([doc]) => (typeof doc === "object" ? doc.id : doc))).size;

    const lines = await store.loadQuery(store.createQuery((db) => db.selectFrom("ingredients").select("id").where("recipeId", "=", ids[5]!)));
    const lineId = lines[0]!.id;
    store.update("ingredients", { id: lineId, item: "3 bowls of soup" });
    await caughtUp(store, index);
    expect(written()).toBe(1);
    add.mockClear();

    store.update("recipes", { id: ids[7]!, title: "Aardvark soup" });
    await caughtUp(store, index);
    expect(written()).toBe(1);
    add.mockClear();

    addRecipe(store, { title: "Zucchini soup", lines: ["1 zucchini"] });
    await caughtUp(store, index);
    expect(written()).toBe(1);
    add.mockRestore();

    const fresh = await started(store);
    // Above every hit count: which of many equally relevant hits a lower limit keeps is the index's choice.
    const limit = 5000;
    for (const query of queries) expect(index.searchRecipes({ query, limit }), query).toEqual(fresh.searchRecipes({ query, limit }));
    // The direct search keeps relevance order, in which equally relevant hits come in the order they were indexed.
    const hits = (found: ReturnType<typeof index.searchRecipeIndex>) => found.map((h) => `${h.id}:${h.fields.join()}`).sort();
    for (const query of queries) expect(hits(index.searchRecipeIndex({ query, limit })), query).toEqual(hits(fresh.searchRecipeIndex({ query, limit })));
    expect(index.getAllTags()).toEqual(fresh.getAllTags());
  }, 60_000);

  test("a soft delete during a long first build leaves the recipe out for good", async () => {
    const store = newStore();
    const ids = Array.from({ length: 50 }, (_, r) => addRecipe(store, { title: `Recipe ${String(r).padStart(2, "0")}` }));
    await settled(store);
    // One row per slice, and each turn of the page waits for the test.
    const turns: Array<() => void> = [];
    const index = createRecipeIndex(store, { sliceMs: 0, yieldToPage: () => new Promise((resolve) => turns.push(resolve)) });
    void index.startRecipeIndexing();
    while (turns.length === 0) await new Promise((resolve) => setTimeout(resolve, 1));
    expect(index.getAllRecipeSummaries().length).toBeLessThan(50);

    const late = ids[40]!;
    store.update("recipes", { id: late, isDeleted: 1 });
    await settled(store);
    // Let the build and the refresh after the delete finish.
    const done = index.settled();
    let finished = false;
    void done.then(() => (finished = true));
    while (!finished) {
      turns.splice(0).forEach((resume) => resume());
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    expect(index.getAllRecipeSummaries()).toHaveLength(49);
    expect(index.getRecipeSummary(late)).toBeUndefined();

    store.update("recipes", { id: ids[3]!, title: "Renamed" });
    await caughtUp(store, index);
    expect(index.getRecipeSummary(late)).toBeUndefined();
    expect(index.searchRecipes({ query: "recipe 40", suggest: false })).toEqual([]);
  });
});
