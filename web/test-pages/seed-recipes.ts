// Test builds only: fills the store with recipes quickly, for screen tests and
// benchmarks. Installed on the page as `window.__sorbelTest.seedRecipes`.

import { encodeBase64Url } from "../store/core/base64url.ts";
import type { RecipeId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";

export interface SeedRecipesOptions {
  /** Titles are this text and the recipe's number, zero-padded (default "Recipe"). */
  readonly titlePrefix?: string;
  /** Ingredient lines per recipe, "line 1 of Recipe 0001" and so on (default 0). */
  readonly lines?: number;
  /** Tags per recipe, "tag 1" and so on (default 0). */
  readonly tags?: number;
  /** When set, each recipe gets one JPEG picture of about this many bytes. */
  readonly imageBytes?: number;
  /** The method of every recipe (default empty). */
  readonly method?: string;
  /** Recipes per mutation (default 200). */
  readonly batch?: number;
}

/** A real JPEG (a small gradient) padded after its end marker, which decoders ignore. */
async function jpegDataUrl(bytes: number): Promise<string> {
  const canvas = new OffscreenCanvas(64, 64);
  const context = canvas.getContext("2d");
  if (context === null) throw new Error("no 2d canvas");
  const gradient = context.createLinearGradient(0, 0, 64, 64);
  gradient.addColorStop(0, "#e07a3f");
  gradient.addColorStop(1, "#3f8e5a");
  context.fillStyle = gradient;
  context.fillRect(0, 0, 64, 64);
  const jpeg = new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg", quality: 0.9 })).arrayBuffer());
  const padded = new Uint8Array(Math.max(bytes, jpeg.length));
  padded.set(jpeg);
  // Standard base64: a data URL does not take the URL-safe alphabet.
  const base64 = encodeBase64Url(padded).replaceAll("-", "+").replaceAll("_", "/");
  return `data:image/jpeg;base64,${base64}${"=".repeat((4 - (base64.length % 4)) % 4)}`;
}

/** Writes `count` recipes, a batch per mutation, and resolves with their ids once the worker has them. */
export async function seedRecipes(store: AppStore, count: number, options: SeedRecipesOptions = {}): Promise<RecipeId[]> {
  const { titlePrefix = "Recipe", lines = 0, tags = 0, imageBytes, method = "", batch = 200 } = options;
  const image = imageBytes === undefined ? null : await jpegDataUrl(imageBytes);
  const width = String(Math.max(count - 1, 0)).length;
  const ids: RecipeId[] = [];
  for (let start = 0; start < count; start += batch) {
    const end = Math.min(count, start + batch);
    await new Promise<void>((resolve) => {
      for (let i = start; i < end; i++) {
        const title = `${titlePrefix} ${String(i).padStart(width, "0")}`;
        // The batch is one mutation: its last write's completion means all of it is applied.
        const options = (last: boolean) => (last && i === end - 1 ? { onComplete: resolve } : {});
        const inserted = store.insert("recipes", { title, method, rating: 0 }, options(lines + tags === 0 && image === null));
        if (!inserted.ok) throw new Error(`cannot seed ${title}`);
        const recipeId = inserted.value.id;
        ids.push(recipeId);
        for (let l = 1; l <= lines; l++) store.insert("ingredients", { recipeId, item: `line ${l} of ${title}` }, options(l === lines && tags === 0 && image === null));
        for (let t = 1; t <= tags; t++) store.insert("recipeTags", { recipeId, tag: `tag ${t}` }, options(t === tags && image === null));
        if (image !== null) store.insert("images", { relation: "recipes", relationId: recipeId, image, sortOrder: 0 }, options(true));
      }
    });
  }
  return ids;
}

export type TestWrite = { readonly op: "insert" | "update"; readonly table: string; readonly row: Record<string, unknown> };

/** Writes the rows as one mutation; resolves with their ids once the worker has applied them. */
export async function writeRows(store: AppStore, writes: readonly TestWrite[]): Promise<string[]> {
  if (writes.length === 0) return [];
  const ids: string[] = [];
  await new Promise<void>((resolve) => {
    writes.forEach(({ op, table, row }, i) => {
      const options = i === writes.length - 1 ? { onComplete: resolve } : {};
      type Write = (t: string, r: Record<string, unknown>, o: object) => { ok: boolean; value?: { id: string } };
      const write = (op === "insert" ? store.insert : store.update) as unknown as Write;
      const written = write.call(store, table, row, options);
      if (!written.ok || written.value === undefined) throw new Error(`cannot ${op} ${table}`);
      ids.push(written.value.id);
    });
  });
  return ids;
}

declare global {
  interface Window {
    __sorbelTest?: {
      seedRecipes?: (count: number, options?: SeedRecipesOptions) => Promise<RecipeId[]>;
      writeRows?: (writes: readonly TestWrite[]) => Promise<string[]>;
      storedRecipes?: () => Promise<StoredRecipe[]>;
    };
  }
}

/** A live recipe as browser tests read it back, with its ingredient lines. */
export type StoredRecipe = { readonly id: string; readonly title: string; readonly url: string | null; readonly ingredients: readonly string[] };

async function storedRecipes(store: AppStore): Promise<StoredRecipe[]> {
  const [recipes, lines] = await Promise.all([
    store.loadQuery(store.createQuery((db) => db.selectFrom("recipes").select(["id", "title", "url"]).where("isDeleted", "is not", 1).orderBy("title"))),
    store.loadQuery(store.createQuery((db) => db.selectFrom("ingredients").select(["recipeId", "item"]).where("isDeleted", "is not", 1))),
  ]);
  return recipes.map((r) => ({ ...r, ingredients: lines.filter((l) => l.recipeId === r.id).map((l) => l.item) }));
}

export function installSeedRecipes(store: AppStore): void {
  window.__sorbelTest = {
    ...window.__sorbelTest,
    seedRecipes: (count, options) => seedRecipes(store, count, options),
    writeRows: (writes) => writeRows(store, writes),
    storedRecipes: () => storedRecipes(store),
  };
}
