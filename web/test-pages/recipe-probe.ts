// Test builds only: reads a recipe's stored columns, live lines, tags and pictures
// straight from the store, and writes columns the screens have no field for, so browser
// tests can check what a screen stored. On the page as `window.__sorbelProbe`.

import { inListOrder } from "../model/list-order.ts";
import type { RecipeId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
import { recipeImagesQuery, type RecipeImage } from "../ui/recipes/images/images-store.ts";

export interface StoredRecipe {
  readonly title: string | null;
  readonly description: string | null;
  readonly method: string | null;
  readonly url: string | null;
  readonly servings: string | null;
  readonly prepTime: string | null;
  readonly cookTime: string | null;
  readonly totalTime: string | null;
  readonly rating: number | null;
  readonly updatedAt: string | null;
  readonly isDeleted: number | null;
  readonly ingredients: string[];
  readonly tags: string[];
}

export async function storedRecipe(store: AppStore, id: RecipeId): Promise<StoredRecipe | null> {
  const [rows, lines, tags] = await Promise.all([
    store.loadQuery(store.createQuery((db) => db.selectFrom("recipes").selectAll().where("id", "=", id))),
    store.loadQuery(
      store.createQuery((db) =>
        inListOrder(db.selectFrom("ingredients").select(["item"]).where("recipeId", "=", id).where("isDeleted", "is not", 1), "ingredients"),
      ),
    ),
    store.loadQuery(
      store.createQuery((db) =>
        inListOrder(db.selectFrom("recipeTags").select(["tag"]).where("recipeId", "=", id).where("isDeleted", "is not", 1), "recipeTags"),
      ),
    ),
  ]);
  const row = rows[0];
  if (row === undefined) return null;
  return {
    title: row.title,
    description: row.description,
    method: row.method,
    url: row.url,
    servings: row.servings,
    prepTime: row.prepTime,
    cookTime: row.cookTime,
    totalTime: row.totalTime,
    rating: row.rating,
    updatedAt: row.updatedAt,
    isDeleted: row.isDeleted,
    ingredients: lines.map((l) => l.item ?? ""),
    tags: tags.map((t) => t.tag ?? ""),
  };
}

/** Writes columns of a recipe and resolves once the worker has them. */
export function writeRecipe(store: AppStore, id: RecipeId, patch: Record<string, string | number | null>): Promise<void> {
  return new Promise((resolve, reject) => {
    const result = store.update("recipes", { id, ...patch } as never, { onComplete: () => resolve() });
    if (!result.ok) reject(new Error("refused"));
  });
}

/** The recipe's live pictures in the order the sheet shows them. */
export const storedImages = (store: AppStore, id: RecipeId): Promise<readonly RecipeImage[]> => store.loadQuery(recipeImagesQuery(store, id));

declare global {
  interface Window {
    __sorbelProbe?: {
      storedRecipe: (id: RecipeId) => Promise<StoredRecipe | null>;
      writeRecipe: (id: RecipeId, patch: Record<string, string | number | null>) => Promise<void>;
      storedImages: (id: RecipeId) => Promise<readonly RecipeImage[]>;
    };
  }
}

export function installRecipeProbe(store: AppStore): void {
  window.__sorbelProbe = {
    storedRecipe: (id) => storedRecipe(store, id),
    writeRecipe: (id, patch) => writeRecipe(store, id, patch),
    storedImages: (id) => storedImages(store, id),
  };
}
