// The page's recipe summaries for the screens that read them, handed down like
// the store, so a screen needs no import of the page's own instance.
import { createContext, use, type ReactNode } from "react";
import type { RecipeSearch } from "./recipe-search.ts";

export type RecipeSummaries = Pick<RecipeSearch, "getRecipeSummary" | "getAllTags">;

const RecipeSummariesContext = createContext<RecipeSummaries | null>(null);

export const missingRecipeSummariesMessage = "Could not find the recipe summaries. Ensure the component is wrapped in a <RecipeSummariesProvider>.";

export function RecipeSummariesProvider({ value, children }: { readonly value: RecipeSummaries; readonly children?: ReactNode }) {
  return <RecipeSummariesContext value={value}>{children}</RecipeSummariesContext>;
}

export function useRecipeSummaries(): RecipeSummaries {
  const summaries = use(RecipeSummariesContext);
  if (summaries === null) throw new Error(missingRecipeSummariesMessage);
  return summaries;
}
