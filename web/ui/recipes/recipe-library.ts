// The page's recipe summaries, search and pictures, handed to the recipe screens
// by the application (which binds them to its store), so these screens never
// reach for the entry's module and tests can hand in their own.

import { createContext, use, useCallback, useEffect, useState, useSyncExternalStore } from "react";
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

// How often, at most, a whole-list reader is told of further changes. The first
// build of the index sets summaries every few milliseconds for seconds; a list
// that re-filtered and re-sorted the whole book on each would hold the page.
export const SUMMARIES_VERSION_MS = 250;

/**
 * A number that grows when summaries are set or removed: at once for the first
 * change after a quiet spell, then at most once per `SUMMARIES_VERSION_MS`
 * while changes go on, and once more after the last of them.
 */
export function useSummariesVersion(): number {
  const { subscribeRecipeSummaries } = useRecipeLibrary();
  const [version, setVersion] = useState(0);
  useEffect(() => {
    let count = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let waiting = false;
    const publish = () => setVersion(count);
    const tick = () => {
      if (!waiting) {
        timer = null;
        return;
      }
      waiting = false;
      publish();
      timer = setTimeout(tick, SUMMARIES_VERSION_MS);
    };
    const unsubscribe = subscribeRecipeSummaries(() => {
      count += 1;
      if (timer !== null) {
        waiting = true;
        return;
      }
      publish();
      timer = setTimeout(tick, SUMMARIES_VERSION_MS);
    });
    return () => {
      unsubscribe();
      if (timer !== null) clearTimeout(timer);
    };
  }, [subscribeRecipeSummaries]);
  return version;
}
