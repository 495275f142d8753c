// Saving imported recipes: each record checked and turned into rows first, so
// a refused row never drops the rest of its store batch, then queued together:
// a recipe is saved with all its rows, picture included, or not at all.

import { marked } from "marked";
import { NonEmptyString1000, String as Text, type Result } from "../store/core/index.ts";
import type { RecipeId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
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
  /** Downscales a picture data URL through the fitting steps until `fits` takes it; the page's picture code. */
  readonly fitImage: (source: string, fits: (dataUrl: string) => boolean) => Promise<Result<{ readonly dataUrl: string }, unknown>>;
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
  /** The picture's data URL, downscaled to fit its row. */
  readonly image?: string;
  readonly leftOut: readonly string[];
};

export type Prepared = { readonly ok: true; readonly prepared: PreparedRecipe } | { readonly ok: false; readonly reason?: string };

/** Directions as HTML: every line its own paragraph, Markdown read the GitHub way, then sanitised. */
export function methodHtml(directions: string, sanitize: (html: string) => string): string {
  const markdown = normalizeLineEndings(directions, "\n").replaceAll("\n", "\n\n");
  return sanitize(marked.parse(markdown, { gfm: true, async: false }));
}

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The title from the file, or the entry it came from when it has none. */
export const recipeName = (recipe: ImportedRecipe): string => (recipe.title !== undefined && recipe.title.trim() !== "" ? recipe.title : recipe.entry);

const refused = (reason?: string): Prepared => (reason === undefined ? { ok: false } : { ok: false, reason });

/** Checks the record against the store's row types; refused, with the reason where the title does not say it, when it cannot be saved (logged). */
export function prepareImportedRecipe(recipe: ImportedRecipe, options: ImportOptions, deps: Omit<InsertDeps, "fitImage">): Prepared {
  const log = deps.console ?? console;
  const sanitize = deps.sanitize ?? sanitizeMethodHtml;
  try {
    const title = options.trimRecipeName && recipe.title !== undefined ? trimRecipeWord(recipe.title) : recipe.title;
    if (!NonEmptyString1000.is(title)) {
      log.error("Invalid title:", title);
      return refused(typeof title === "string" && title.length > 1000 ? "the title is longer than 1000 characters" : undefined);
    }
    const method = recipe.directions === undefined ? undefined : methodHtml(recipe.directions, sanitize);
    if (!Text.is(method)) {
      log.error("Invalid method");
      return refused("no directions");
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
      return refused("the store refuses the recipe's texts: they are larger than one write may be");
    }
    // A line or tag of at most 1000 characters always fits a row: its text is all there is to check.
    const ingredients = recipe.ingredients.filter((item) => NonEmptyString1000.is(item));
    const tags = recipe.categories.filter((tag) => NonEmptyString1000.is(tag));
    const leftOut: string[] = [];
    const droppedLines = recipe.ingredients.length - ingredients.length;
    const droppedTags = recipe.categories.length - tags.length;
    if (droppedLines > 0) leftOut.push(count(droppedLines, "ingredient line", "ingredient lines"));
    if (droppedTags > 0) leftOut.push(count(droppedTags, "tag", "tags"));
    return { ok: true, prepared: { recipe: values, ingredients, tags, leftOut } };
  } catch (error) {
    log.error("Error inserting recipe:", error);
    return refused(describeError(error));
  }
}

const describeError = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/**
 * Drops every write queued in this synchronous run: the store applies a run whole
 * or not at all, and one invalid write is enough to make it drop the run.
 */
export function dropQueuedWrites(store: AppStore): void {
  (store.insert as (table: string, values: unknown) => unknown)("recipes", {});
}

/** Queues the checked rows; they reach the store in the batch of the current microtask. A throw drops the whole batch. */
export function queuePreparedRecipe(store: AppStore, prepared: PreparedRecipe): RecipeId {
  try {
    const inserted = store.insert("recipes", prepared.recipe);
    if (!inserted.ok) throw new Error("a checked recipe row was refused");
    const recipeId = inserted.value.id;
    for (const item of prepared.ingredients) store.insert("ingredients", { recipeId, item });
    for (const tag of prepared.tags) store.insert("recipeTags", { recipeId, tag });
    if (prepared.image !== undefined) store.insert("images", imageRow(recipeId, prepared.image));
    return recipeId;
  } catch (error) {
    // No recipe without its lines: nothing of this run reaches the store.
    dropQueuedWrites(store);
    throw error;
  }
}

export type ImageRowValues = { readonly relation: string; readonly relationId: string; readonly image: string; readonly sortOrder: number };

const imageRow = (relationId: string, image: string): ImageRowValues => ({ relation: "recipes", relationId, image, sortOrder: 0 });

// A stand-in of an id's length: the row's size, which is all the fitting looks at, is the same.
const STAND_IN_ID = "A".repeat(22);

/** An imported photo downscaled until its row fits the store's write limit; null when it cannot be used (logged). */
export async function importedImage(title: string, imageData: string, deps: InsertDeps): Promise<string | null> {
  try {
    const fits = (image: string) => deps.store.insert("images", imageRow(STAND_IN_ID, image), { onlyValidate: true }).ok;
    const fitted = await deps.fitImage(`data:image/jpeg;base64,${imageData}`, fits);
    if (!fitted.ok) throw new Error("the picture stays over the write limit");
    return fitted.value.dataUrl;
  } catch (error) {
    (deps.console ?? console).warn("Failed to compress image for recipe:", title, error);
    return null;
  }
}
