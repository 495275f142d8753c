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

type Found = { readonly key: string; readonly ids: readonly RecipeId[] };

/**
 * The hits of the search for `text` and `tags`, or null while that search has
 * not run yet: the screen then keeps what it showed, instead of a count made
 * of hits of no search at all ("0 recipes" for a moment).
 */
export function useSearchHits(text: string, tags: readonly string[]): readonly RecipeId[] | null {
  const { searchRecipeIndex, summaryCount } = useRecipeLibrary();
  const [found, setFound] = useState<Found | null>(null);
  const search = useDelayedCall((key: string, query: string, selected: readonly string[]) => {
    const ids = uniqueHitIds(searchRecipeIndex({ query, tags: [...selected], limit: Math.max(INDEX_DEFAULT_LIMIT, summaryCount()) }));
    // The same hits again keep the list as it is.
    startTransition(() => setFound((old) => (old !== null && sameIds(old.ids, ids) ? { key, ids: old.ids } : { key, ids })));
  }, SEARCH_DELAY_MS);
  const tagKey = JSON.stringify(tags);
  const key = `${text}\u0000${tagKey}`;
  useEffect(() => {
    search(key, text, JSON.parse(tagKey) as string[]);
  }, [search, key, text, tagKey]);
  return found !== null && found.key === key ? found.ids : null;
}
