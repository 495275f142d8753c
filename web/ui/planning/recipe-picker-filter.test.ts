import { expect, test } from "vitest";
import type { RecipeSummary } from "../../model/recipe-index.ts";
import { asRecipeId, type RecipeId } from "../../model/schema.ts";
import { pickerList, shownTime, type PickerFilters } from "./recipe-picker-filter.ts";

const summary = (id: string, more: Partial<RecipeSummary> = {}): RecipeSummary => ({
  id: asRecipeId(id),
  title: id,
  rating: 0,
  tags: [],
  ingredients: [],
  images: [],
  ...more,
});

const book = [
  summary("Egg Fried Rice", { rating: 9, tags: ["Asian"], totalTime: "25 mins" }),
  summary("Shakshuka", { rating: 8, tags: ["Brunch"], ingredients: ["4 EGGS", "1 tin tomatoes"], totalTime: "1 hr" }),
  summary("Pancakes", { rating: 6, tags: ["Eggless"], cookTime: "20 mins" }),
  summary("Beef stew", { rating: 10, tags: ["Winter"], totalTime: "3 hours" }),
  summary("Salad", { rating: 7, ingredients: ["a pinch of salt"] }),
  summary("Tea", { tags: ["asian"], cookTime: "Overnight", totalTime: "PT45M" }),
];
const missing = asRecipeId("not indexed yet");
const ids = [...book.map((s) => s.id), missing];
const byId = new Map<RecipeId, RecipeSummary>(book.map((s) => [s.id, s]));
const shown = (filters: Partial<PickerFilters>) => pickerList(ids, (id) => byId.get(id), { text: "", tags: [], quick: [], ...filters });

test.each<[string, Partial<PickerFilters>, string[]]>([
  ["nothing on: every id, a missing summary too", {}, [...book.map((s) => s.title), missing]],
  ["egg in a title, a tag or a line, in any case", { text: "EgG" }, ["Egg Fried Rice", "Shakshuka", "Pancakes"]],
  ["blanks alone filter nothing", { text: "   " }, [...book.map((s) => s.title), missing]],
  ["a blank within the text must match", { text: "a " }, ["Salad"]],
  ["a chosen tag, compared in lower case", { tags: ["ASIAN"] }, ["Egg Fried Rice", "Tea"]],
  ["High Rated with two tags keeps either tag at 8 or more", { quick: ["high-rated"], tags: ["Brunch", "Winter"] }, ["Shakshuka", "Beef stew"]],
  ["Quick Meals: total time first, cook time next, unknown passes", { quick: ["quick-meals"] }, ["Egg Fried Rice", "Pancakes", "Salad"]],
  ["every filter at once", { text: "e", tags: ["asian", "eggless"], quick: ["quick-meals", "high-rated"] }, ["Egg Fried Rice"]],
])("%s", (_case, filters, titles) => {
  const { rows, countText } = shown(filters);
  expect(rows).toEqual(titles.map(asRecipeId));
  expect(countText).toBe(`${titles.length} ${titles.length === 1 ? "recipe" : "recipes"}`);
});

test("80 matches draw 50 rows and count 80 recipes; one counts 1 recipe", () => {
  const many = Array.from({ length: 100 }, (_, i) => summary(`Recipe ${i}`, { ingredients: i < 80 ? ["2 eggs"] : ["milk"] }));
  const lookup = new Map(many.map((s) => [s.id, s]));
  const list = pickerList(many.map((s) => s.id), (id) => lookup.get(id), { text: "egg", tags: [], quick: [] });
  expect(list.rows).toEqual(many.slice(0, 50).map((s) => s.id));
  expect(list.countText).toBe("80 recipes");
  expect(pickerList(many.map((s) => s.id), (id) => lookup.get(id), { text: "recipe 99", tags: [], quick: [] }).countText).toBe("1 recipe");
});

test.each([
  ["the total time when set", { totalTime: "1 hr", cookTime: "20 mins" }, "1 hr"],
  ["a blank total does not hide the cook time", { totalTime: "  ", cookTime: "20 mins" }, "20 mins"],
  ["a cleared total neither", { totalTime: "", cookTime: "20 mins" }, "20 mins"],
  ["nothing when neither is there", { totalTime: null, cookTime: " " }, null],
])("the row's time: %s", (_rule, recipe, shown) => {
  expect(shownTime(recipe)).toBe(shown);
});
