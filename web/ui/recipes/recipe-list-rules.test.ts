import { describe, expect, test } from "vitest";
import { recipeTimeText } from "../../model/durations.ts";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { RecipeId } from "../../model/schema.ts";
import { ADVERSARIAL_DURATIONS } from "../../model/durations.fixture.ts";
import {
  NO_FILTERS,
  SORT_OPTIONS,
  createRecipeLister,
  defaultDirection,
  filterReducer,
  hasActiveFilters,
  listRecipeIds,
  maxCookTimeLabel,
  minRatingLabel,
  parseDurationMinutes,
  recipeCountLabel,
  type FilterState,
  type ListInput,
} from "./recipe-list-rules.ts";

describe("parseDurationMinutes", () => {
  test.each<[string | undefined, number | null]>([
    ["1 hr 30 mins", 90],
    ["1h30m", 90],
    ["45", 45],
    ["PT2H", 120],
    ["10 mins (plus 2 hours chilling)", 130],
    ["Overnight", null],
    ["0", null],
    ["PT0M", null],
    ["PT20M", 20],
    ["pt1h15m", 75],
    ["  2 Hours  ", 120],
    ["", null],
    [undefined, null],
    // "m" before an hour word is not minutes.
    ["3 m hours", null],
  ])("%j gives %j", (text, minutes) => {
    expect(parseDurationMinutes(text)).toBe(minutes);
  });

  // A pattern that backtracks over each digit would run past the test's timeout
  // here; how fast these are read is a figure of bench/durations.bench.ts.
  test.each(ADVERSARIAL_DURATIONS)("100,000 characters (%s) give no time", (_what, text) => {
    expect(parseDurationMinutes(text)).toBeNull();
  });
});

const id = (n: string) => n as RecipeId;
const summary = (name: string, more: Partial<RecipeSummary> = {}): RecipeSummary => ({
  id: id(name),
  title: name,
  rating: 0,
  tags: [],
  ingredients: [],
  images: [],
  ...more,
});

const book: Record<string, RecipeSummary> = {
  apple: summary("apple", { rating: 9, totalTime: "Overnight", cookTime: "soon", ingredients: ["2 Green Apples"], createdAt: "2024-01-03T00:00:00Z" }),
  beef: summary("Beef", { rating: 8, totalTime: "1 hour", cookTime: "10 mins", createdAt: "2024-01-01T00:00:00Z" }),
  cake: summary("cake", { totalTime: "PT20M", ingredients: ["flour"], createdAt: "2024-01-02T00:00:00Z" }),
  dal: summary("Dal", { rating: 9, cookTime: "45 mins" }),
};
const ids = ["Beef", "Dal", "apple", "cake", "ghost"].map(id);

const base: ListInput = {
  allIds: ids,
  searching: false,
  hits: [],
  categoryIds: [],
  filters: NO_FILTERS,
  sort: "alphabetical",
  direction: "asc",
  summaryOf: (i) => book[i === "Beef" ? "beef" : i === "Dal" ? "dal" : i],
};
const withAdvanced = (advanced: FilterState["advanced"], quick: FilterState["quickFilters"] = []): Partial<ListInput> => ({
  filters: { quickFilters: quick, advanced },
});

describe("listRecipeIds", () => {
  test.each<[string, Partial<ListInput>, string[]]>([
    ["no search: every id, titles in locale order, the missing summary kept in place", {}, ["apple", "Beef", "cake", "Dal", "ghost"]],
    ["blank text searches: the index's (empty) hits are the base", { searching: true, hits: [] }, []],
    ["ties keep the hits' order", { searching: true, hits: [id("Dal"), id("apple")], sort: "rating" }, ["Dal", "apple"]],
    ["ties keep the hits' order, reversed", { searching: true, hits: [id("apple"), id("Dal")], sort: "rating" }, ["apple", "Dal"]],
    ["a hit deleted since the search ran is dropped", { searching: true, hits: [id("cake"), id("gone")] }, ["cake"]],
    ["a category with linked recipes narrows", { categoryIds: [id("Dal"), id("cake")] }, ["cake", "Dal"]],
    ["a category without links narrows nothing", { categoryIds: [] }, ["apple", "Beef", "cake", "Dal", "ghost"]],
    ["Quick Meals keeps Overnight and PT20M, drops total 1 hour with cook 10 mins", withAdvanced({ maxCookTime: 30 }, ["quick-meals"]), ["apple", "cake", "ghost"]],
    ["High Rated with the slider at 9 drops an 8", withAdvanced({ minRating: 9 }, ["high-rated"]), ["apple", "Dal", "ghost"]],
    ["High Rated alone keeps an 8", withAdvanced({ minRating: 8 }, ["high-rated"]), ["apple", "Beef", "Dal", "ghost"]],
    ["Quick Meals with the slider at 15 drops PT20M", withAdvanced({ maxCookTime: 15 }, ["quick-meals"]), ["apple", "ghost"]],
    ["ingredient text is plain, case-blind containment", withAdvanced({ ingredientSearch: "APPLE" }), ["apple", "ghost"]],
    ["ingredient text is never a pattern", withAdvanced({ ingredientSearch: "fl.*" }), ["ghost"]],
    ["cook time ascending: unknown times last", { sort: "cook-time" }, ["cake", "Dal", "Beef", "apple", "ghost"]],
    ["cook time descending: unknown times first", { sort: "cook-time", direction: "desc" }, ["apple", "Beef", "Dal", "cake", "ghost"]],
    ["rating descending, ties in the store's order", { sort: "rating", direction: "desc" }, ["Dal", "apple", "Beef", "cake", "ghost"]],
    ["recently added first", { sort: "recent", direction: "desc" }, ["apple", "cake", "Beef", "Dal", "ghost"]],
  ])("%s", (_rule, change, expected) => {
    expect(listRecipeIds({ ...base, ...change })).toEqual(expected);
  });
});

describe("createRecipeLister", () => {
  // A book with many ties (repeated and case-folded titles, few ratings and
  // times) changed step by step: every answer of the remembering lister must be
  // the fresh answer for the same input.
  const TITLES = ["apple", "Apple", "Éclair", "eclair", "Beef", "beef stew", "Dal", "Ćevapi", "zest", "Zest"];
  const TIMES = [undefined, "10 mins", "PT20M", "1 hour", "Overnight"];
  const CREATED = ["2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z", undefined];
  let seed = 7;
  const pick = <T,>(xs: readonly T[]): T => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return xs[seed % xs.length]!;
  };
  const make = (n: number): RecipeSummary =>
    summary(`r${n}`, { title: pick(TITLES), rating: pick([0, 3, 8, 9]), totalTime: pick(TIMES), createdAt: pick(CREATED) });

  test.each(SORT_OPTIONS.flatMap((o) => [[o.value, "asc"], [o.value, "desc"]] as const))("%s %s", (sort, direction) => {
    const summaries = new Map<string, RecipeSummary>();
    for (let n = 0; n < 60; n++) summaries.set(`r${n}`, make(n));
    let allIds = [...summaries.keys()].map(id);
    let input: ListInput = { ...base, allIds, sort, direction, summaryOf: (i) => summaries.get(i) };
    const lister = createRecipeLister();
    const steps: [string, () => void][] = [
      ["first listing", () => {}],
      ["ratings and titles change", () => {
        for (const n of [3, 17, 42]) summaries.set(`r${n}`, { ...summaries.get(`r${n}`)!, rating: pick([0, 9]), title: pick(TITLES) });
      }],
      ["recipes are added", () => {
        for (let n = 60; n < 70; n++) summaries.set(`r${n}`, make(n));
        allIds = [...summaries.keys()].map(id);
      }],
      ["recipes are removed", () => {
        allIds = allIds.filter((_, i) => i % 7 !== 0);
      }],
      ["summaries not yet indexed", () => {
        summaries.delete("r5");
        summaries.delete("r61");
      }],
      ["they arrive", () => {
        summaries.set("r5", make(5));
        summaries.set("r61", make(61));
      }],
      ["the base order turns round", () => {
        allIds = [...allIds].reverse();
      }],
      ["a filter narrows", () => {
        input = { ...input, filters: { quickFilters: ["high-rated"], advanced: { minRating: 8 } } };
      }],
      ["search hits are the base", () => {
        input = { ...input, searching: true, hits: allIds.filter((_, i) => i % 3 === 0).reverse() };
      }],
    ];
    for (const [step, change] of steps) {
      change();
      input = { ...input, allIds };
      expect(lister(input), step).toEqual(listRecipeIds(input));
    }
  });
});

describe("filterReducer", () => {
  test("quick and advanced filters mirror each other", () => {
    const steps: [Parameters<typeof filterReducer>[1], FilterState][] = [
      [{ type: "quick", quickFilters: ["high-rated"] }, { quickFilters: ["high-rated"], advanced: { minRating: 8 } }],
      [{ type: "advanced", advanced: { minRating: 7 } }, { quickFilters: [], advanced: { minRating: 7 } }],
      [{ type: "advanced", advanced: { minRating: 9 } }, { quickFilters: ["high-rated"], advanced: { minRating: 9 } }],
      [{ type: "quick", quickFilters: ["high-rated", "quick-meals"] }, { quickFilters: ["high-rated", "quick-meals"], advanced: { minRating: 9, maxCookTime: 30 } }],
      // The other quick filter keeps its place.
      [{ type: "advanced", advanced: { minRating: 9, maxCookTime: 45 } }, { quickFilters: ["high-rated"], advanced: { minRating: 9, maxCookTime: 45 } }],
      [{ type: "advanced", advanced: { minRating: 9, maxCookTime: 15 } }, { quickFilters: ["high-rated", "quick-meals"], advanced: { minRating: 9, maxCookTime: 15 } }],
      // Off while the slider stands at 9: 9 stays; the 15 stays too.
      [{ type: "quick", quickFilters: [] }, { quickFilters: [], advanced: { minRating: 9, maxCookTime: 15 } }],
      [{ type: "quick", quickFilters: ["quick-meals"] }, { quickFilters: ["quick-meals"], advanced: { minRating: 9, maxCookTime: 30 } }],
      [{ type: "quick", quickFilters: [] }, { quickFilters: [], advanced: { minRating: 9 } }],
      [{ type: "clear" }, NO_FILTERS],
    ];
    let state = NO_FILTERS;
    for (const [action, expected] of steps) {
      state = filterReducer(state, action);
      expect(state).toEqual(expected);
    }
  });

  test.each<[string, string, FilterState, boolean]>([
    ["nothing set", "", NO_FILTERS, false],
    ["a blank text", " ", NO_FILTERS, true],
    ["a quick filter", "", { quickFilters: ["quick-meals"], advanced: {} }, true],
    ["an empty tag list", "", { quickFilters: [], advanced: { selectedTags: [] } }, true],
  ])("filters are active with %s", (_what, text, filters, active) => {
    expect(hasActiveFilters(text, filters)).toBe(active);
  });
});

test.each<[string, string]>([
  [recipeCountLabel(0), "0 recipes"],
  [recipeCountLabel(1), "1 recipe"],
  [recipeCountLabel(12), "12 recipes"],
  [maxCookTimeLabel(undefined), "Any"],
  [maxCookTimeLabel(45), "45m"],
  [maxCookTimeLabel(60), "1h 0m"],
  [maxCookTimeLabel(90), "1h 30m"],
  [maxCookTimeLabel(120), "2+ hrs"],
  [minRatingLabel(undefined), "Any"],
  [minRatingLabel(7), "7/10"],
  [defaultDirection("rating"), "desc"],
  [defaultDirection("recent"), "desc"],
  [defaultDirection("cook-time"), "asc"],
  [defaultDirection("unknown"), "asc"],
])("label %j is %j", (shown, expected) => {
  expect(shown).toBe(expected);
});

describe("recipeTimeText", () => {
  test.each([
    ["the total time when set", "1 hr", "20 mins", "1 hr"],
    ["the cook time when there is no total", null, "20 mins", "20 mins"],
    ["the cook time when the total was cleared", "", "20 mins", "20 mins"],
    ["the cook time when the total is only blanks", "  ", "20 mins", "20 mins"],
    ["nothing when both are empty", "", "", null],
    ["nothing when both are missing", null, null, null],
  ])("%s", (_rule, total, cook, shown) => {
    expect(recipeTimeText({ totalTime: total, cookTime: cook })).toBe(shown);
  });
});
