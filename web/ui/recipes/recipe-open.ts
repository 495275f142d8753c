// Opening a recipe, choosing a category: both live in the address, so the
// browser's history records them. Other parameters stay as they are.

import { createContext, use, useCallback, useLayoutEffect, useRef } from "react";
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

/**
 * The screen's way of opening a recipe, handed to its cards and rows. A card
 * that read the address itself would be drawn again on every change of it, for
 * every mounted card.
 */
export const OpenRecipeContext = createContext<((id: string) => void) | null>(null);

/** A function that never changes and always calls the latest `open`. */
export function useSteadyCallback<A extends unknown[]>(open: (...args: A) => void): (...args: A) => void {
  const latest = useRef(open);
  useLayoutEffect(() => {
    latest.current = open;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}

export function useOpenRecipe(): (id: string) => void {
  const open = use(OpenRecipeContext);
  if (open === null) throw new Error("useOpenRecipe needs an OpenRecipeContext above it");
  return open;
}
