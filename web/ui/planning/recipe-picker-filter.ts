// Which recipes the picker offers: the summaries in page memory filtered by the
// search text, the chosen tags and the quick filters, in the caller's order.

import { recipeTimeMinutes, recipeTimeText } from "../../model/durations.ts";
import type { RecipeSummary } from "../../model/recipe-index.ts";
import type { RecipeId } from "../../model/schema.ts";

export const QUICK_FILTERS = [
  { id: "high-rated", label: "High Rated" },
  { id: "quick-meals", label: "Quick Meals" },
] as const;
export type QuickFilterId = (typeof QUICK_FILTERS)[number]["id"];

export const PICKER_ROWS = 50;

export type PickerFilters = {
  readonly text: string;
  readonly tags: readonly string[];
  readonly quick: readonly QuickFilterId[];
};

type Haystack = {
  readonly title: string;
  readonly tags: readonly string[];
  readonly lines: readonly string[];
  /** Title, tags and lines in one text, a line break between each, for one search per recipe. */
  readonly joined: string;
  readonly minutes: number | null;
};

// Read once per summary: a summary is replaced, never changed, when its recipe changes.
const haystacks = new WeakMap<RecipeSummary, Haystack>();

function haystackOf(summary: RecipeSummary): Haystack {
  let found = haystacks.get(summary);
  if (found === undefined) {
    const title = summary.title.toLowerCase();
    const tags = summary.tags.map((tag) => tag.toLowerCase());
    const lines = summary.ingredients.map((line) => line.toLowerCase());
    const minutes = recipeTimeMinutes(summary);
    found = { title, tags, lines, joined: [title, ...tags, ...lines].join("\n"), minutes };
    haystacks.set(summary, found);
  }
  return found;
}

// A text without a line break cannot match across two fields of the joined text.
const holds = (hay: Haystack, needle: string): boolean =>
  needle.includes("\n")
    ? hay.title.includes(needle) || hay.tags.some((t) => t.includes(needle)) || hay.lines.some((l) => l.includes(needle))
    : hay.joined.includes(needle);

export const hasActiveFilter = (filters: PickerFilters): boolean =>
  filters.text.trim() !== "" || filters.tags.length > 0 || filters.quick.length > 0;

/** The ids that pass every filter that is on, in `ids` order; without a summary, an id passes only when none is on. */
export function pickRecipes(
  ids: readonly RecipeId[],
  summaryOf: (id: RecipeId) => RecipeSummary | undefined,
  filters: PickerFilters,
): RecipeId[] {
  // Blanks alone search nothing, but a blank within the text must match.
  const needle = filters.text.trim() === "" ? null : filters.text.toLowerCase();
  const tags = filters.tags.map((tag) => tag.toLowerCase());
  const highRated = filters.quick.includes("high-rated");
  const quick = filters.quick.includes("quick-meals");
  if (needle === null && tags.length === 0 && !highRated && !quick) return [...ids];
  return ids.filter((id) => {
    const summary = summaryOf(id);
    if (summary === undefined) return false;
    const hay = haystackOf(summary);
    if (needle !== null && !holds(hay, needle)) return false;
    if (tags.length > 0 && !hay.tags.some((t) => tags.includes(t))) return false;
    if (highRated && !(summary.rating >= 8)) return false;
    if (quick && hay.minutes !== null && hay.minutes > 30) return false;
    return true;
  });
}

export const recipeCountText = (count: number): string => `${count} ${count === 1 ? "recipe" : "recipes"}`;

/** The rows the picker draws and the count line above them. */
export function pickerList(ids: readonly RecipeId[], summaryOf: (id: RecipeId) => RecipeSummary | undefined, filters: PickerFilters) {
  const matches = pickRecipes(ids, summaryOf, filters);
  return { rows: matches.slice(0, PICKER_ROWS), countText: recipeCountText(matches.length) };
}

/** The total time's text, else the cook time's (a blank total counts as none): the row's time line. */
export const shownTime = (recipe: { readonly totalTime: string | null; readonly cookTime: string | null }): string | null => recipeTimeText(recipe);
