// Saving a scraped or handed-over recipe: the recipe row with its lines and
// tags in one batch, then its pictures one at a time in the background, each
// fetched through the host, downscaled until its row fits the store's write
// limit, and stored in order with gaps where one failed.

import { formatError, NonEmptyString1000, type Result, type TypeErrorRecord } from "../store/core/index.ts";
import { createRecipeFailedMessage } from "../model/recipes.ts";
import type { RecipeId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
import { fetchWithLimits, type FetchLimits, type HostFetch } from "./fetch.ts";
import { queuePreparedRecipe } from "./insert.ts";
import type { ImportOptions } from "./options.ts";
import { trimRecipeWord } from "./text.ts";
import { isFetchablePictureUrl } from "./scrape.ts";
import type { ScrapedRecipe } from "./scraped-recipe.ts";

export const importedRecipeTitle = "Imported Recipe";
export const readBlobFailedMessage = "Failed to read blob";

/** Downscales a picture data URL through the fitting steps until `fits` takes the result. */
export type FitPicture = (dataUrl: string, fits: (dataUrl: string) => boolean) => Promise<Result<{ readonly dataUrl: string }, unknown>>;

export type PictureDeps = {
  readonly fetch: HostFetch;
  readonly limits: FetchLimits;
  readonly fit: FitPicture;
  /**
   * Pictures may come from the user's own machine or network: only when the
   * page itself did (a user importing from their own server). Otherwise a page
   * could make the program send requests to the user's services.
   */
  readonly localPictures?: boolean;
};

export type SaveDeps = PictureDeps & {
  /** The recipe sheet's method sanitiser: the method reaches other devices and is shown as HTML. */
  readonly sanitizeMethod: (html: string) => string;
  /** Read at every save, so a changed setting applies to the next import. */
  readonly options: () => ImportOptions;
};

const typeError = (error: TypeErrorRecord): Error => new Error(formatError(error));

/** Text, or null for a missing or empty one; anything else is refused by its type. */
function optionalText(value: unknown): string | null {
  if (value === undefined || value === null || value === "") return null;
  if (typeof value !== "string") throw typeError({ type: "String", value });
  return value;
}

function rating(value: unknown, options: ImportOptions): number {
  if (!options.importRatings || typeof value !== "number" || !Number.isFinite(value)) return 0;
  return Math.min(10, Math.max(0, value));
}

/**
 * Writes the recipe, its valid lines and its categories as tags in one batch and
 * returns its id at once; the pictures follow. Throws the type's error for a bad
 * title or text field, and "Failed to create recipe" when the store refuses the row.
 */
export function createRecipeFromScrape(store: AppStore, recipe: ScrapedRecipe, sourceUrl: string | undefined, deps: SaveDeps): RecipeId {
  const options = deps.options();
  const given = typeof recipe.title === "string" && recipe.title.trim() === "" ? importedRecipeTitle : recipe.title;
  const title = NonEmptyString1000.fromUnknown(options.trimRecipeName && typeof given === "string" ? trimRecipeWord(given) : given);
  if (!title.ok) throw typeError(title.error);
  const method = optionalText(recipe.instructions) ?? "";
  const row = {
    title: title.value,
    description: optionalText(recipe.description),
    method: deps.sanitizeMethod(method),
    rating: rating(recipe.rating, options),
    url: optionalText(sourceUrl),
    prepTime: optionalText(recipe.prepTime),
    cookTime: optionalText(recipe.cookTime),
    totalTime: optionalText(recipe.totalTime),
    servings: optionalText(recipe.servings),
  };
  // Every write is checked before it is queued: one refused write would drop the whole batch.
  const checked = store.insert("recipes", row, { onlyValidate: true });
  if (!checked.ok) throw new Error(createRecipeFailedMessage);
  // Validity does not depend on the id, so the check's id stands in for the row's.
  const probe = checked.value.id;
  const ingredients = (recipe.ingredients ?? []).filter((item) => store.insert("ingredients", { recipeId: probe, item }, { onlyValidate: true }).ok);
  const tags = (recipe.categories ?? []).filter((tag) => store.insert("recipeTags", { recipeId: probe, tag }, { onlyValidate: true }).ok);
  const recipeId = queuePreparedRecipe(store, { recipe: row, ingredients, tags, leftOut: [] });
  const images = recipe.images ?? [];
  if (images.length > 0) void saveRecipeImages(store, recipeId, images, deps);
  return recipeId;
}

/** The blob as a data URL of its type. */
export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(readBlobFailedMessage)));
    reader.onerror = () => reject(new Error(readBlobFailedMessage));
    reader.readAsDataURL(blob);
  });
}

/** The picture at `url` as a JPEG data URL that `fits` accepts; fails on a bad status, a failed fetch or no fit. */
export async function imageUrlToDataUrl(url: string, fits: (dataUrl: string) => boolean, deps: PictureDeps): Promise<string> {
  if (!isFetchablePictureUrl(url)) throw new Error(`Not a picture address: ${url.slice(0, 40)}`);
  let source = url;
  if (!url.toLowerCase().startsWith("data:")) {
    const fetched = await fetchWithLimits(url, deps.limits, deps.fetch, { publicAddressesOnly: deps.localPictures !== true });
    if (!fetched.ok) throw new Error(`Picture request failed: ${fetched.error.type}`);
    if (!fetched.value.ok) throw new Error(`HTTP ${fetched.value.status}`);
    const { bytes, contentType } = fetched.value;
    source = await blobToDataUrl(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: contentType ?? "" }));
  }
  const fitted = await deps.fit(source, fits);
  if (!fitted.ok) throw new Error("The picture does not fit the store's write limit");
  return fitted.value.dataUrl;
}

/**
 * Stores the pictures one after the other at `sortOrder` = their position; a
 * picture that fails is skipped, and later ones keep their positions.
 */
export async function saveRecipeImages(store: AppStore, recipeId: RecipeId, urls: readonly string[], deps: PictureDeps): Promise<void> {
  for (const [sortOrder, url] of urls.entries()) {
    const row = (image: string) => ({ relation: "recipes", relationId: recipeId, image, sortOrder });
    try {
      // The store's own check of the row, its write limit included.
      const image = await imageUrlToDataUrl(url, (dataUrl) => store.insert("images", row(dataUrl), { onlyValidate: true }).ok, deps);
      if (store.insert("images", row(image), { onlyValidate: true }).ok) store.insert("images", row(image));
    } catch {
      // A picture that cannot be had is left out without a report.
    }
  }
}
