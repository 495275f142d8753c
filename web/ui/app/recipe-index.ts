// The page's recipe summaries and search, fed by the page's store. Started once
// by the interface script, before the first render.

import { createRecipeIndex } from "../../model/recipe-index.ts";
import { scrollQuietTurn } from "./scroll-quiet.ts";
import { appStore } from "./store.ts";

export const recipeIndex = createRecipeIndex(appStore, typeof document === "undefined" ? {} : { yieldToPage: scrollQuietTurn({ target: document }) });

export const {
  recipeSummaries,
  startRecipeIndexing,
  subscribeRecipeSummaries,
  getRecipeSummary,
  getAllRecipeSummaries,
  getAllTags,
  searchRecipes,
  getSearchSuggestions,
  searchRecipeIndex,
} = recipeIndex;
