// What the recipes screen lists and in which order, as plain functions over ids
// and summaries: the screen only gathers their inputs.

import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { RecipeId } from "../../model/schema.ts";
import { parseDurationMinutes, recipeTimeMinutes } from "../../model/durations.ts";
import { compareTitles } from "../../model/title-order.ts";

export { parseDurationMinutes };

export type QuickFilterKey = "high-rated" | "quick-meals";
export type SortKey = "alphabetical" | "rating" | "recent" | "cook-time";
export type SortDirection = "asc" | "desc";
export type ViewMode = "grid" | "list";

export type AdvancedFilterValues = {
  readonly maxCookTime?: number;
  readonly minRating?: number;
  readonly ingredientSearch?: string;
  readonly selectedTags?: readonly string[];
};

export const HIGH_RATED_MIN = 8;
export const QUICK_MEAL_MINUTES = 30;

export const QUICK_FILTERS: readonly { readonly key: QuickFilterKey; readonly label: string; readonly icon: "star" | "clock" }[] = [
  { key: "high-rated", label: "High Rated", icon: "star" },
  { key: "quick-meals", label: "Quick Meals", icon: "clock" },
];

export const SORT_OPTIONS: readonly { readonly value: SortKey; readonly label: string; readonly direction: SortDirection }[] = [
  { value: "alphabetical", label: "Alphabetical", direction: "asc" },
  { value: "rating", label: "Rating", direction: "desc" },
  { value: "recent", label: "Recently Added", direction: "desc" },
  { value: "cook-time", label: "Cook Time", direction: "asc" },
];

/** The total time when readable, else the cook time. */
export const recipeMinutes = (summary: RecipeSummary): number | null => recipeTimeMinutes(summary);

export type FilterState = { readonly quickFilters: readonly QuickFilterKey[]; readonly advanced: AdvancedFilterValues };
export type FilterAction =
  | { readonly type: "quick"; readonly quickFilters: readonly QuickFilterKey[] }
  | { readonly type: "advanced"; readonly advanced: AdvancedFilterValues }
  | { readonly type: "clear" };

export const NO_FILTERS: FilterState = { quickFilters: [], advanced: {} };

function without<K extends keyof AdvancedFilterValues>(values: AdvancedFilterValues, key: K): AdvancedFilterValues {
  const { [key]: _dropped, ...rest } = values;
  return rest;
}

// Kept in its place while on, appended when it comes on, dropped when off.
function placed(list: readonly QuickFilterKey[], key: QuickFilterKey, on: boolean): QuickFilterKey[] {
  const has = list.includes(key);
  if (on) return has ? [...list] : [...list, key];
  return list.filter((k) => k !== key);
}

/** Quick and advanced filters mirror each other: each change is carried over to the other side. */
export function filterReducer(state: FilterState, action: FilterAction): FilterState {
  switch (action.type) {
    case "quick": {
      const was = new Set(state.quickFilters);
      const now = new Set(action.quickFilters);
      let advanced = state.advanced;
      if (now.has("high-rated") && !was.has("high-rated")) advanced = { ...advanced, minRating: HIGH_RATED_MIN };
      if (!now.has("high-rated") && was.has("high-rated") && advanced.minRating === HIGH_RATED_MIN) advanced = without(advanced, "minRating");
      if (now.has("quick-meals") && !was.has("quick-meals")) advanced = { ...advanced, maxCookTime: QUICK_MEAL_MINUTES };
      if (!now.has("quick-meals") && was.has("quick-meals") && advanced.maxCookTime === QUICK_MEAL_MINUTES)
        advanced = without(advanced, "maxCookTime");
      return { quickFilters: [...action.quickFilters], advanced };
    }
    case "advanced": {
      const a = action.advanced;
      let quickFilters = placed(state.quickFilters, "high-rated", a.minRating !== undefined && a.minRating >= HIGH_RATED_MIN);
      quickFilters = placed(quickFilters, "quick-meals", a.maxCookTime !== undefined && a.maxCookTime <= QUICK_MEAL_MINUTES);
      return { quickFilters, advanced: a };
    }
    case "clear":
      return NO_FILTERS;
  }
}

/** Whether anything narrows the list besides the category (an empty tag list counts). */
export function hasActiveFilters(searchText: string, filters: FilterState): boolean {
  return searchText !== "" || filters.quickFilters.length > 0 || Object.values(filters.advanced).some((v) => v !== undefined);
}

/** The minimum rating and maximum time in force. A quick filter never loosens a stricter slider. */
export function effectiveLimits(filters: FilterState): { readonly minRating?: number; readonly maxMinutes?: number } {
  const { quickFilters, advanced } = filters;
  const minRating = quickFilters.includes("high-rated") ? Math.max(HIGH_RATED_MIN, advanced.minRating ?? 0) : advanced.minRating;
  const maxMinutes = quickFilters.includes("quick-meals")
    ? Math.min(QUICK_MEAL_MINUTES, advanced.maxCookTime ?? QUICK_MEAL_MINUTES)
    : advanced.maxCookTime;
  return { ...(minRating === undefined ? {} : { minRating }), ...(maxMinutes === undefined ? {} : { maxMinutes }) };
}

export type ListInput = {
  /** Live titled recipes in the store's title order. */
  readonly allIds: readonly RecipeId[];
  /** Whether the search hits are the base: search text non-empty or a tag selected. */
  readonly searching: boolean;
  readonly hits: readonly RecipeId[];
  /** Recipes linked to the address's category; empty narrows nothing. */
  readonly categoryIds: readonly RecipeId[];
  readonly filters: FilterState;
  readonly sort: SortKey;
  readonly direction: SortDirection;
  readonly summaryOf: (id: RecipeId) => RecipeSummary | undefined;
};

const collator = new Intl.Collator();

type Compare = (a: RecipeSummary, b: RecipeSummary) => number;
const byMinutes = (a: RecipeSummary, b: RecipeSummary): number => {
  const x = recipeMinutes(a) ?? Infinity;
  const y = recipeMinutes(b) ?? Infinity;
  return x === y ? 0 : x < y ? -1 : 1;
};
const comparators: Record<SortKey, Compare> = {
  alphabetical: (a, b) => compareTitles(a.title, b.title),
  rating: (a, b) => (a.rating ?? 0) - (b.rating ?? 0),
  recent: (a, b) => collator.compare(a.createdAt ?? "", b.createdAt ?? ""),
  "cook-time": byMinutes,
};

type Entry = { readonly id: RecipeId; readonly at: number; readonly summary: RecipeSummary | undefined };

// Base, category and filters, in the base's order.
function keptEntries(input: ListInput): Entry[] {
  const { filters, summaryOf } = input;
  let ids: readonly RecipeId[] = input.allIds;
  if (input.searching) {
    // A hit deleted since the search ran is no longer a recipe to show.
    const live = new Set(input.allIds);
    ids = input.hits.filter((id) => live.has(id));
  }
  if (input.categoryIds.length > 0) {
    const linked = new Set(input.categoryIds);
    ids = ids.filter((id) => linked.has(id));
  }
  const { minRating, maxMinutes } = effectiveLimits(filters);
  const ingredient = (filters.advanced.ingredientSearch ?? "").toLowerCase();
  const kept: Entry[] = [];
  for (const id of ids) {
    // Summaries are looked up once, not once per comparison.
    const summary = summaryOf(id);
    if (summary !== undefined) {
      if (minRating !== undefined && (summary.rating ?? 0) < minRating) continue;
      if (maxMinutes !== undefined) {
        const minutes = recipeMinutes(summary);
        if (minutes !== null && minutes > maxMinutes) continue;
      }
      // Plain containment: the user's text is never read as a pattern.
      if (ingredient !== "" && !summary.ingredients.some((line) => line.toLowerCase().includes(ingredient))) continue;
    }
    kept.push({ id, at: kept.length, summary });
  }
  return kept;
}

/** The ids the screen lists: base, category, filters, then a stable sort. */
export function listRecipeIds(input: ListInput): RecipeId[] {
  return createRecipeLister()(input);
}

/**
 * `listRecipeIds` for a screen that lists again and again: it starts each sort
 * from the order it gave last, which the sort then only mends, so a change of a
 * few summaries costs about one comparison per recipe instead of twenty. The
 * result is the same as `listRecipeIds` gives for the same input.
 */
export function createRecipeLister(): (input: ListInput) => RecipeId[] {
  let lastRank = new Map<RecipeId, number>();
  return function listAgain(input) {
    const entries = keptEntries(input);
    const compare = comparators[input.sort];
    const sign = input.direction === "desc" ? -1 : 1;
    let sorted: Entry[];
    if (lastRank.size > 0 && entries.every((e) => e.summary !== undefined)) {
      // With every summary there, ties broken by the filtered order make the
      // order total: whatever the sort starts from, it ends in the same place.
      const placed: (Entry | undefined)[] = new Array<Entry | undefined>(lastRank.size);
      const fresh: Entry[] = [];
      for (const e of entries) {
        const rank = lastRank.get(e.id);
        if (rank === undefined) fresh.push(e);
        else placed[rank] = e;
      }
      sorted = [...placed.filter((e) => e !== undefined), ...fresh];
      sorted.sort((a, b) => sign * compare(a.summary!, b.summary!) || a.at - b.at);
    } else {
      // A missing summary compares equal to every other, which is no order to mend.
      sorted = entries.sort((a, b) => (a.summary === undefined || b.summary === undefined ? 0 : sign * compare(a.summary, b.summary)));
    }
    const ids = sorted.map((e) => e.id);
    lastRank = new Map(ids.map((id, i) => [id, i]));
    return ids;
  };
}

/** The recipe ids of search hits, each once, in the hits' order. */
export function uniqueHitIds(hits: readonly { readonly id: RecipeId }[]): RecipeId[] {
  return [...new Set(hits.map((h) => h.id))];
}

export const recipeCountLabel = (count: number): string => `${count} ${count === 1 ? "recipe" : "recipes"}`;

/** "Max Cook Time" as shown: "Any" when unset. */
export function maxCookTimeLabel(minutes: number | undefined): string {
  if (minutes === undefined) return "Any";
  if (minutes >= 120) return "2+ hrs";
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
  return `${minutes}m`;
}

export const minRatingLabel = (rating: number | undefined): string => (rating === undefined ? "Any" : `${rating}/10`);

/** The default direction of a sort option; "asc" for one not listed. */
export const defaultDirection = (value: string): SortDirection => SORT_OPTIONS.find((o) => o.value === value)?.direction ?? "asc";
