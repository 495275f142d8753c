// The page's recipe summaries, search and pictures, handed to the recipe screens
// by the application (which binds them to its store), so these screens never
// reach for the entry's module and tests can hand in their own.

import { createContext, use, useCallback, useSyncExternalStore } from "react";
import type { RecipeIndexHit, RecipeSummary, SearchRecipeIndexOptions, SearchRecipesOptions, SearchSuggestions } from "../../model/recipe-search.ts";
import type { ImageId, RecipeId } from "../../model/schema.ts";

export type RecipeLibrary = {
  readonly getRecipeSummary: (id: RecipeId) => RecipeSummary | undefined;
  /** Calls the listener with the ids whose summary was set or removed. */
  readonly subscribeRecipeSummaries: (listener: (ids: ReadonlySet<RecipeId>) => void) => () => void;
  readonly summaryCount: () => number;
  /** Every summary, in the order ids were first added. */
  readonly getAllRecipeSummaries: () => RecipeSummary[];
  readonly searchRecipes: (options: SearchRecipesOptions) => RecipeSummary[];
  readonly getAllTags: () => string[];
  readonly getSearchSuggestions: (text: string, max?: number) => SearchSuggestions;
  readonly searchRecipeIndex: (options: SearchRecipeIndexOptions) => RecipeIndexHit[];
  /** A picture's data URL; null while it loads. A hook. */
  readonly useImageData: (id: ImageId) => string | null;
};

export const RecipeLibraryContext = createContext<RecipeLibrary | null>(null);

export function useRecipeLibrary(): RecipeLibrary {
  const library = use(RecipeLibraryContext);
  if (library === null) throw new Error("useRecipeLibrary needs a RecipeLibraryContext above it");
  return library;
}

/** The recipe's summary; a new render only when that summary is replaced. */
export function useRecipeSummary(id: RecipeId): RecipeSummary | undefined {
  const { getRecipeSummary, subscribeRecipeSummaries } = useRecipeLibrary();
  const subscribe = useCallback(
    (changed: () => void) => subscribeRecipeSummaries((ids) => ids.has(id) && changed()),
    [subscribeRecipeSummaries, id],
  );
  const get = useCallback(() => getRecipeSummary(id), [getRecipeSummary, id]);
  return useSyncExternalStore(subscribe, get, get);
}

// Bumped on every change notification, whoever listens.
let summariesVersion = 0;
const readVersion = (): number => summariesVersion;

/** A number that grows whenever any summary is set or removed. */
export function useSummariesVersion(): number {
  const { subscribeRecipeSummaries } = useRecipeLibrary();
  const subscribe = useCallback(
    (changed: () => void) =>
      subscribeRecipeSummaries(() => {
        summariesVersion += 1;
        changed();
      }),
    [subscribeRecipeSummaries],
  );
  return useSyncExternalStore(subscribe, readVersion, readVersion);
}
