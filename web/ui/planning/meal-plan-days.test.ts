import { expect, test } from "vitest";
import type { MealPlanItemId, RecipeId } from "../../model/schema.ts";
import { CELL_MIN_HEIGHT, cellMeals } from "./meal-plan-days.tsx";
import type { PlannedMeal } from "./meal-plan-data.ts";

const meals = (...types: string[]): PlannedMeal[] =>
  types.map((mealType, i) => ({ id: `m${i}` as MealPlanItemId, recipeId: `r${i}` as RecipeId, recipeName: `Meal ${i}`, mealType, notes: null }));
const sevenDinners = meals(...Array<string>(7).fill("dinner"));

// Heights of a full cell: 124 px is a row of a five-week month at 1280 × 800.
test.each([
  ["no height known: at most five", sevenDinners, undefined, 5, 2],
  ["a tall cell still lists five", sevenDinners, 400, 5, 2],
  ["a five-week row at 1280 × 800 makes room for the badge", sevenDinners, 124, 4, 3],
  ["five meals that fit whole need no badge", meals("dinner", "dinner", "lunch", "snack", "breakfast"), 124, 5, 0],
  ["the least height: one meal and the badge", sevenDinners, CELL_MIN_HEIGHT, 1, 6],
  ["shorter still: only the badge", sevenDinners, CELL_MIN_HEIGHT - 1, 0, 7],
  ["other types are neither listed nor counted", meals("dinner", "brunch", "brunch"), 124, 1, 0],
])("%s", (_case, dayMeals, height, listed, more) => {
  const cell = cellMeals(dayMeals, height);
  expect([cell.shown.length, cell.more]).toEqual([listed, more]);
});
