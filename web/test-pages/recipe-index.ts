// The recipe index on the real store in the origin-private file system, as the
// interface starts it. With `?seed=N` the page first stores N generated recipes.
// Exposes `recipeIndexPage` for the browser suite.
import { createRecipeIndex } from "../model/recipe-index.ts";
import { createAppStore } from "../model/store-setup.ts";
import { createDbWorker } from "../store/client/index.ts";
import { createConsole, createRandomBytes, createTime } from "../store/core/index.ts";
import { recipeBook } from "./recipe-book.ts";


const store = createAppStore(
  { console: createConsole(), createDbWorker, randomBytes: createRandomBytes(), reloadApp: () => undefined, time: createTime() },
  "",
);
const index = createRecipeIndex(store);
const status = document.getElementById("status")!;

async function seed(count: number): Promise<void> {
  const { rows } = recipeBook(count);
  for (const [n, row] of rows.entries()) {
    const title = n === 0 ? "Spaghetti carbonara" : `Zorbish ${n} ${row.title}`;
    const inserted = store.insert("recipes", { title, method: row.method!, rating: row.rating!, url: row.url });
    if (!inserted.ok) throw new Error("invalid recipe");
    for (const line of row.ingredients!) store.insert("ingredients", { recipeId: inserted.value.id, item: line.item });
    for (const tag of row.tags!) store.insert("recipeTags", { recipeId: inserted.value.id, tag: tag.tag });
  }
  await new Promise<void>((resolve) => store.insert("recipeTags", { recipeId: "AAAAAAAAAAAAAAAAAAAAAA", tag: "done" }, { onComplete: resolve }));
}

const seedCount = Number(new URLSearchParams(location.search).get("seed") ?? 0);
if (seedCount > 0) {
  await seed(seedCount);
  status.textContent = "seeded";
} else {
  void index.startRecipeIndexing();
  await index.settled();
  // Tasks are reported after they end.
  await new Promise((resolve) => setTimeout(resolve, 100));
  status.textContent = `${index.getAllRecipeSummaries().length} recipes indexed`;
}

(window as unknown as { recipeIndexPage: unknown }).recipeIndexPage = {
  count: () => index.getAllRecipeSummaries().length,
  search: (query: string) => index.searchRecipes({ query, limit: 5000 }).map((s) => s.title),
};
document.title = "ready";
