// Opening a recipe, choosing a category: both live in the address, so the
// browser's history records them. Other parameters stay as they are.

import { useCallback } from "react";
import { useSearchParams } from "react-router";

/** Sets (or with null removes) one query parameter, keeping the others. */
export function useQueryParam(name: string): [string | null, (value: string | null) => void] {
  const [params, setParams] = useSearchParams();
  const set = useCallback(
    (value: string | null) =>
      setParams((current) => {
        const next = new URLSearchParams(current);
        if (value === null) next.delete(name);
        else next.set(name, value);
        return next;
      }),
    [setParams, name],
  );
  return [params.get(name), set];
}

export const useOpenRecipe = (): ((id: string) => void) => useQueryParam("recipeId")[1];
