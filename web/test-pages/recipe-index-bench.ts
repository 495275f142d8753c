// Exposes `recipeIndexBench(request)`: the recipe index in the page as the
// interface runs it. The first build of a generated book (rows as the index
// query returns them: 10 lines, 3 tags, a 1 KB method) with the page's longest
// task during it, typed searches on it, and a title edited through the real
// store worker until the summary and the search show it.
import { createIndexQueue, createRecipeIndex, yieldToPageDefault } from "../model/recipe-index.ts";
import { createRecipeSearch } from "../model/recipe-search.ts";
import type { RecipeId } from "../model/schema.ts";
import { createAppStore } from "../model/store-setup.ts";
import { createDbWorker } from "../store/client/index.ts";
import { createConsole, createRandomBytes, createTime } from "../store/core/index.ts";
import { recipeBook } from "./recipe-book.ts";

const percentile = (values: number[], p: number): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
};

async function buildAndSearch(recipes: number, queries: number) {
  const book = recipeBook(recipes);
  const rows = book.rows;
  const search = createRecipeSearch();
  // Each slice of indexing is timed from the turn it was given to the next yield,
  // which is the page's own; the browser reports any other task over 50 ms.
  let longestTask = 0;
  let sliceStart = 0;
  const queue = createIndexQueue(search, {
    yieldToPage: async () => {
      longestTask = Math.max(longestTask, performance.now() - sliceStart);
      await yieldToPageDefault();
      sliceStart = performance.now();
    },
  });
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
  });
  observer.observe({ type: "longtask" });
  const start = performance.now();
  sliceStart = start;
  await queue.run(rows);
  const buildMs = performance.now() - start;
  longestTask = Math.max(longestTask, performance.now() - sliceStart);
  await new Promise((resolve) => setTimeout(resolve, 100));
  for (const entry of observer.takeRecords()) longestTask = Math.max(longestTask, entry.duration);
  observer.disconnect();
  if (search.getAllRecipeSummaries().length !== recipes) throw new Error("not every recipe was summarised");

  const times: number[] = [];
  for (const [q, text] of book.queries(queries).entries()) {
    const tags = q % 4 === 0 ? [`TAG${q % 40}`] : undefined;
    const t0 = performance.now();
    search.searchRecipes(tags === undefined ? { query: text } : { query: text, tags });
    times.push(performance.now() - t0);
  }
  return { buildMs, longestTaskMs: longestTask, searchP95: percentile(times, 95) };
}

const quiet = () => createConsole({}, new Proxy({} as Console, { get: () => () => undefined }));

async function editToSummary(recipes: number, edits: number) {
  const store = createAppStore(
    { console: quiet(), createDbWorker, randomBytes: createRandomBytes(), reloadApp: () => undefined, time: createTime() },
    "",
  );
  // Stored in batches, each waited for, as an import would.
  const { rows } = recipeBook(recipes);
  const ids: RecipeId[] = [];
  for (let from = 0; from < recipes; from += 500) {
    await new Promise<void>((resolve) => {
      for (let r = from; r < Math.min(recipes, from + 500); r++) {
        const row = rows[r]!;
        const inserted = store.insert("recipes", { title: row.title!, method: row.method!, rating: row.rating!, url: row.url, prepTime: row.prepTime });
        if (!inserted.ok) throw new Error("invalid recipe");
        ids.push(inserted.value.id);
        for (const line of row.ingredients!) store.insert("ingredients", { recipeId: inserted.value.id, item: line.item });
        for (const tag of row.tags!) store.insert("recipeTags", { recipeId: inserted.value.id, tag: tag.tag });
      }
      store.insert("recipes", { title: "batch mark", method: "", rating: 0 }, { onComplete: resolve });
    });
  }
  const index = createRecipeIndex(store);
  await index.startRecipeIndexing();
  await index.settled();
  const times: number[] = [];
  for (let e = 0; e < edits; e++) {
    const id = ids[(e * 997) % ids.length]!;
    const title = `Edited quinoa ${e} zzq${e}`;
    const start = performance.now();
    await new Promise<void>((resolve) => {
      const stop = index.subscribeRecipeSummaries(() => {
        if (index.getRecipeSummary(id)?.title !== title) return;
        if (!index.searchRecipes({ query: `zzq${e}`, suggest: false }).some((s) => s.id === id)) return;
        stop();
        resolve();
      });
      store.update("recipes", { id, title });
    });
    times.push(performance.now() - start);
  }
  return { editMs: percentile(times, 50) };
}

async function bench(request: { recipes: number; queries: number; edits: number }) {
  return { ...(await buildAndSearch(request.recipes, request.queries)), ...(await editToSummary(request.recipes, request.edits)) };
}

(window as unknown as { recipeIndexBench: typeof bench }).recipeIndexBench = bench;
document.title = "ready";
