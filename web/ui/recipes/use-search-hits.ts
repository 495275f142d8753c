// The full-text search of the recipes screen: run 50 ms after the last change of
// text or tags, its hits applied at low priority so typing stays ahead of it.

import { startTransition, useEffect, useState } from "react";
import type { RecipeId } from "../../model/schema.ts";
import { useDelayedCall } from "../foundation/delayed-call.ts";
import { useRecipeLibrary } from "./recipe-library.ts";
import { uniqueHitIds } from "./recipe-list-rules.ts";

export const SEARCH_DELAY_MS = 50;
// The index's own default; the search asks for at least every summary so that
// no match is silently left out.
const INDEX_DEFAULT_LIMIT = 100;

const sameIds = (a: readonly RecipeId[], b: readonly RecipeId[]): boolean => a.length === b.length && a.every((id, i) => id === b[i]);

export function useSearchHits(text: string, tags: readonly string[], idsAtMount: readonly RecipeId[]): readonly RecipeId[] {
  const { searchRecipeIndex, summaryCount } = useRecipeLibrary();
  const [hits, setHits] = useState(idsAtMount);
  const search = useDelayedCall((query: string, selected: readonly string[]) => {
    const found = uniqueHitIds(
      searchRecipeIndex({ query, tags: [...selected], limit: Math.max(INDEX_DEFAULT_LIMIT, summaryCount()) }),
    );
    // The same hits again keep the list as it is, with no new render.
    startTransition(() => setHits((old) => (sameIds(old, found) ? old : found)));
  }, SEARCH_DELAY_MS);
  const tagKey = JSON.stringify(tags);
  useEffect(() => {
    search(text, JSON.parse(tagKey) as string[]);
  }, [search, text, tagKey]);
  return hits;
}
