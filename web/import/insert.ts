// Saving imported recipes: each record checked and turned into rows first, so
// a refused row never drops the rest of its store batch, then queued together.

import { marked } from "marked";
import { NonEmptyString1000, String as Text, type Result } from "../store/core/index.ts";
import type { RecipeId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
import { imageRowFits, resizeImageFileToFit, type FittedImage, type ImageTooLarge } from "../ui/recipes/images/index.ts";
import { sanitizeMethodHtml } from "../model/method-html.ts";
import type { ImportOptions } from "./options.ts";
import { normalizeLineEndings, trimRecipeWord } from "./text.ts";
import type { ImportedRecipe } from "./types.ts";

export type ImportLog = Pick<Console, "error" | "warn">;

export type InsertDeps = {
  readonly store: AppStore;
  readonly console?: ImportLog;
  /** Method HTML as stored; the recipe sheet's sanitiser by default. */
  readonly sanitize?: (html: string) => string;
  /** Downscales a picture through the fitting steps. */
  readonly fitImage?: (source: string, fits: (dataUrl: string) => boolean) => Promise<Result<FittedImage, ImageTooLarge>>;
};

type RecipeValues = {
  readonly title: string;
  readonly description: string | null;
  readonly method: string;
  readonly rating: number;
  readonly prepTime: string | null;
  readonly cookTime: string | null;
  readonly totalTime: string | null;
  readonly servings: string | null;
  readonly url: string | null;
};

/** A recipe ready to queue: its checked rows, and what had to be left out. */
export type PreparedRecipe = {
  readonly recipe: RecipeValues;
  readonly ingredients: readonly string[];
  readonly tags: readonly string[];
  readonly leftOut: readonly string[];
};

/** Directions as HTML: every line its own paragraph, Markdown read the GitHub way, then sanitised. */
export function methodHtml(directions: string, sanitize: (html: string) => string): string {
  const markdown = normalizeLineEndings(directions, "\n").replaceAll("\n", "\n\n");
  return sanitize(marked.parse(markdown, { gfm: true, async: false }));
}

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The title from the file, or the entry it came from when it has none. */
export const recipeName = (recipe: ImportedRecipe): string => (recipe.title !== undefined && recipe.title.trim() !== "" ? recipe.title : recipe.entry);

/** Checks the record against the store's row types; null when it cannot be saved (the reason is logged). */
export function prepareImportedRecipe(recipe: ImportedRecipe, options: ImportOptions, deps: InsertDeps): PreparedRecipe | null {
  const log = deps.console ?? console;
  const sanitize = deps.sanitize ?? sanitizeMethodHtml;
  try {
    const title = options.trimRecipeName && recipe.title !== undefined ? trimRecipeWord(recipe.title) : recipe.title;
    if (!NonEmptyString1000.is(title)) {
      log.error("Invalid title:", title);
      return null;
    }
    const method = recipe.directions === undefined ? undefined : methodHtml(recipe.directions, sanitize);
    if (!Text.is(method)) {
      log.error("Invalid method");
      return null;
    }
    const values: RecipeValues = {
      title,
      description: recipe.description ?? null,
      method,
      rating: options.importRatings ? recipe.rating : 0,
      prepTime: recipe.prepTime ?? null,
      cookTime: recipe.cookTime ?? null,
      totalTime: recipe.totalTime ?? null,
      servings: recipe.servings ?? null,
      url: recipe.sourceUrl ?? null,
    };
    const checked = deps.store.insert("recipes", values, { onlyValidate: true });
    if (!checked.ok) {
      log.error("Failed to insert recipe:", checked.error);
      return null;
    }
    const recipeId = checked.value.id;
    const ingredients = recipe.ingredients.filter((item) => deps.store.insert("ingredients", { recipeId, item }, { onlyValidate: true }).ok);
    const tags = recipe.categories.filter((tag) => deps.store.insert("recipeTags", { recipeId, tag }, { onlyValidate: true }).ok);
    const leftOut: string[] = [];
    const droppedLines = recipe.ingredients.length - ingredients.length;
    const droppedTags = recipe.categories.length - tags.length;
    if (droppedLines > 0) leftOut.push(count(droppedLines, "ingredient line", "ingredient lines"));
    if (droppedTags > 0) leftOut.push(count(droppedTags, "tag", "tags"));
    return { recipe: values, ingredients, tags, leftOut };
  } catch (error) {
    log.error("Error inserting recipe:", error);
    return null;
  }
}

/** Queues the checked rows; they reach the store in the batch of the current microtask. */
export function queuePreparedRecipe(store: AppStore, prepared: PreparedRecipe): RecipeId {
  const inserted = store.insert("recipes", prepared.recipe);
  if (!inserted.ok) throw new Error("a checked recipe row was refused");
  const recipeId = inserted.value.id;
  for (const item of prepared.ingredients) store.insert("ingredients", { recipeId, item });
  for (const tag of prepared.tags) store.insert("recipeTags", { recipeId, tag });
  return recipeId;
}

type Base64Decoder = { readonly fromBase64?: (text: string) => Uint8Array<ArrayBuffer> };

/** The bytes of base64 text; throws on text that is not base64. */
export function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const native = (Uint8Array as unknown as Base64Decoder).fromBase64;
  if (native !== undefined) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Fetching a data URL of a few megabytes takes the page seconds; decoding its base64 here takes milliseconds.
const fitDataUrl: NonNullable<InsertDeps["fitImage"]> = async (source, fits) => {
  const comma = source.indexOf(",");
  return resizeImageFileToFit(new Blob([base64Bytes(source.slice(comma + 1))], { type: source.slice(5, source.indexOf(";")) }), fits);
};

export type ImageRowValues = { readonly relation: string; readonly relationId: string; readonly image: string; readonly sortOrder: number };

/** The picture row for an imported photo, downscaled to fit; null when the photo cannot be used (logged). */
export async function importedImageRow(
  recipeId: RecipeId,
  title: string,
  imageData: string,
  deps: InsertDeps,
): Promise<ImageRowValues | null> {
  const fit = deps.fitImage ?? fitDataUrl;
  try {
    const row = (image: string) => ({ relation: "recipes", relationId: recipeId, image, sortOrder: 0 });
    const fitted = await fit(`data:image/jpeg;base64,${imageData}`, (image) => imageRowFits(row(image)));
    if (!fitted.ok) throw new Error(`the picture stays over the write limit (${fitted.error.smallest} characters)`);
    const values = row(fitted.value.dataUrl);
    if (!deps.store.insert("images", values, { onlyValidate: true }).ok) throw new Error("the store refuses the picture");
    return values;
  } catch (error) {
    (deps.console ?? console).warn("Failed to compress image for recipe:", title, error);
    return null;
  }
}
