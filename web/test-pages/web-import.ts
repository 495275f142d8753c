// Page side of the web-import check: a web address scraped through the host and
// saved into the page's real store (the private file system), and the rows it made.
import type { FetchLimits } from "../import/fetch.ts";
import { createRecipeFromScrape } from "../import/save.ts";
import { scrapeRecipeUrl } from "../import/scrape.ts";
import { webImportDepsFor } from "../ui/import/web-import.ts";
import type { RecipeId } from "../model/schema.ts";
import { NonEmptyString1000 } from "../store/core/index.ts";
import { appStore } from "../ui/app/store.ts";

async function importUrl(url: string): Promise<{ id: RecipeId; images: readonly string[] } | null> {
  const page = await scrapeRecipeUrl(url);
  if (page === undefined) return null;
  const id = createRecipeFromScrape(appStore, page.recipe, url, webImportDepsFor(page));
  return { id, images: page.recipe.images };
}

/** Scrapes with the given limits, and how long it took. */
async function scrapeWithin(url: string, limits: FetchLimits): Promise<{ found: boolean; ms: number }> {
  const start = performance.now();
  const recipe = await scrapeRecipeUrl(url, { limits });
  return { found: recipe !== undefined, ms: performance.now() - start };
}

async function rows(id: RecipeId) {
  const [recipes, ingredients, images] = await Promise.all([
    appStore.loadQuery(appStore.createQuery((db) => db.selectFrom("recipes").select(["title", "method", "url"]).where("id", "=", id))),
    appStore.loadQuery(appStore.createQuery((db) => db.selectFrom("ingredients").select("item").where("recipeId", "=", id))),
    appStore.loadQuery(
      appStore.createQuery((db) =>
        db.selectFrom("images").select(["image", "sortOrder"]).where("relationId", "=", NonEmptyString1000.orThrow(id)).orderBy("sortOrder"),
      ),
    ),
  ]);
  return {
    recipe: recipes[0] ?? null,
    ingredients: ingredients.map((row) => row.item),
    images: images.map((row) => ({ sortOrder: row.sortOrder, type: row.image.slice(0, row.image.indexOf(",")) })),
  };
}

Object.assign(window, { webImport: { importUrl, scrapeWithin, rows } });
document.title = "ready";
