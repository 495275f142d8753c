// Meal plans: one plan per month, planned meals by day and meal type, and the
// planned recipes with their lines for the grocery dialog. Meals are read by
// their date alone, so a meal shows on its day whichever month's plan holds it.

import { useCallback, useMemo } from "react";
import { jsonArrayFrom, useQuenli, useQuery, type Query } from "../../store/client/index.ts";
import { perStore, perStoreKey } from "../../model/per-store.ts";
import type { AppSchema, IngredientId, MealPlanId, MealPlanItemId, RecipeId } from "../../model/schema.ts";
import type { AppStore } from "../../model/store-setup.ts";
import { integerTextOr, readIntegerText } from "../../model/text-numbers.ts";
import { monthKeyRange, monthTitle, type DateKey } from "./days.ts";

export const createMealPlanFailedMessage = "Failed to create meal plan";
export const addMealPlanItemFailedMessage = "Failed to add meal plan item";
export const unknownRecipeName = "Unknown Recipe";

export type PlannedMeal = {
  readonly id: MealPlanItemId;
  readonly recipeId: RecipeId;
  readonly recipeName: string;
  readonly mealType: string;
  /** Absent when the meal's servings are not set. */
  readonly servings?: number;
  readonly notes: string | null;
};

export type PlannedRecipe = {
  readonly id: RecipeId;
  /** Null while the recipe row's title has not arrived, so that a grocery send refuses it whole. */
  readonly title: string | null;
  /** The meal's day; menus leave it out. */
  readonly date?: DateKey;
  readonly servings: number;
  readonly ingredients: readonly { readonly item: string; readonly id: IngredientId }[];
};

export type MealRow = {
  readonly id: MealPlanItemId;
  readonly recipeId: RecipeId;
  readonly title: string | null;
  readonly date: string | null;
  readonly mealType: string | null;
  readonly servings: string | null;
  readonly notes: string | null;
};

const rangeKey = (first: DateKey, last: DateKey) => `${first}\u0000${last}`;
const splitRange = (key: string) => key.split("\u0000") as [DateKey, DateKey];

type QueryBuilder = Parameters<Parameters<AppStore["createQuery"]>[0]>[0];

// Live meals in the range whose recipe is live; the recipe row may still lack its title.
const liveMealsIn = (db: QueryBuilder, first: DateKey, last: DateKey) =>
  db
    .selectFrom("mealPlanItems")
    .innerJoin("recipes", "recipes.id", "mealPlanItems.recipeId")
    .select([
      "mealPlanItems.id as id",
      "mealPlanItems.recipeId as recipeId",
      "recipes.title as title",
      "mealPlanItems.date as date",
      "mealPlanItems.mealType as mealType",
      "mealPlanItems.servings as servings",
      "mealPlanItems.notes as notes",
    ])
    .where("mealPlanItems.isDeleted", "is not", 1)
    .where("recipes.isDeleted", "is not", 1)
    .where("mealPlanItems.date", ">=", first)
    .where("mealPlanItems.date", "<=", last);

const mealsQuery = perStoreKey((store: AppStore, key: string): Query<MealRow> => {
  const [first, last] = splitRange(key);
  return store.createQuery((db) => liveMealsIn(db, first, last).orderBy("mealPlanItems.date").orderBy("mealPlanItems.mealType"));
});

type PlannedRecipeRow = MealRow & { readonly ingredients: PlannedRecipe["ingredients"] };

const plannedRecipesQuery = perStoreKey((store: AppStore, key: string): Query<PlannedRecipeRow> => {
  const [first, last] = splitRange(key);
  return store.createQuery((db) =>
    liveMealsIn(db, first, last).select((eb) =>
      jsonArrayFrom(
        eb
          .selectFrom("ingredients")
          .select(["ingredients.item", "ingredients.id"])
          .whereRef("ingredients.recipeId", "=", "mealPlanItems.recipeId")
          .where("ingredients.item", "is not", null)
          .where("ingredients.isDeleted", "is not", 1),
      ).as("ingredients"),
    ),
  );
});

const monthPlanQuery = perStoreKey((store: AppStore, firstKey: DateKey) =>
  store.createQuery((db) =>
    db.selectFrom("mealPlans").select("id").where("startDate", "=", firstKey).where("isDeleted", "is not", 1).limit(1),
  ),
);

export function toPlannedMeal(row: MealRow): PlannedMeal {
  const servings = readIntegerText(row.servings);
  return {
    id: row.id,
    recipeId: row.recipeId,
    recipeName: row.title ?? unknownRecipeName,
    mealType: row.mealType ?? "",
    ...(servings.kind === "int" ? { servings: servings.value } : {}),
    notes: row.notes,
  };
}

/** Meals by date key, each day's in the rows' order; the rows come ordered by date. */
export function groupMealsByDate(rows: readonly MealRow[]): ReadonlyMap<DateKey, readonly PlannedMeal[]> {
  const byDate = new Map<DateKey, PlannedMeal[]>();
  for (const row of rows) {
    if (row.date === null) continue;
    const day = byDate.get(row.date);
    if (day === undefined) byDate.set(row.date, [toPlannedMeal(row)]);
    else day.push(toPlannedMeal(row));
  }
  return byDate;
}

export function toPlannedRecipe(row: PlannedRecipeRow): PlannedRecipe {
  return {
    id: row.recipeId,
    title: row.title,
    ...(row.date === null ? {} : { date: row.date }),
    servings: integerTextOr(row.servings, 1),
    ingredients: row.ingredients,
  };
}

/** Meals from `first` to `last` inclusive, by date key, each day's ordered by meal type as text. */
export function useMealPlanItems(first: DateKey, last: DateKey): ReadonlyMap<DateKey, readonly PlannedMeal[]> {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(mealsQuery(store, rangeKey(first, last)));
  return useMemo(() => groupMealsByDate(rows), [rows]);
}

/** One entry per planned meal, so a recipe planned twice comes twice. */
export function usePlannedRecipesWithIngredients(first: DateKey, last: DateKey): readonly PlannedRecipe[] {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(plannedRecipesQuery(store, rangeKey(first, last)));
  return useMemo(() => rows.map(toPlannedRecipe), [rows]);
}

/** A live plan that begins on the month's first day (any one of them, if devices made several), or null. */
export function useMonthMealPlanId(year: number, month0: number): MealPlanId | null {
  const store = useQuenli<AppSchema>();
  return useQuery(monthPlanQuery(store, monthKeyRange(year, month0).first))[0]?.id ?? null;
}

/**
 * Asks for a month's plan lookup and the meals of the given ranges in one
 * message, so that hooks reading them one after another do not wait in turn.
 */
export function preloadMealPlan(store: AppStore, year: number, month0: number, ranges: readonly (readonly [DateKey, DateKey])[]): void {
  void store.loadQuery(monthPlanQuery(store, monthKeyRange(year, month0).first));
  for (const [first, last] of ranges) void store.loadQuery(mealsQuery(store, rangeKey(first, last)));
}

export function createMonthMealPlan(store: AppStore, year: number, month0: number): MealPlanId {
  const { first, last } = monthKeyRange(year, month0);
  const inserted = store.insert("mealPlans", { name: monthTitle(year, month0), startDate: first, endDate: last, notes: null });
  if (!inserted.ok) throw new Error(createMealPlanFailedMessage);
  return inserted.value.id;
}

export function useCreateMonthMealPlan(): (year: number, month0: number) => MealPlanId {
  const store = useQuenli<AppSchema>();
  return useCallback((year: number, month0: number) => createMonthMealPlan(store, year, month0), [store]);
}

// Plans this page created that its lookups may not show yet, by first-day key.
const createdPlans = perStore(() => new Map<DateKey, MealPlanId>());

export type MonthPlan = {
  /** The month's plan as the lookup shows it, else one this page has just created, else null. */
  readonly id: MealPlanId | null;
  /** The month's plan, created now when there is none: once per month until the lookup shows it. */
  readonly ensure: () => MealPlanId;
};

/**
 * The month's plan. A plan created here is held until the lookup finds one, so
 * a meal added meanwhile is filed under it and no second plan is made.
 */
export function useMonthPlan(year: number, month0: number): MonthPlan {
  const store = useQuenli<AppSchema>();
  const found = useMonthMealPlanId(year, month0);
  const key = monthKeyRange(year, month0).first;
  const id = found ?? createdPlans(store).get(key) ?? null;
  const ensure = useCallback((): MealPlanId => {
    const held = createdPlans(store);
    if (found !== null) {
      held.delete(key);
      return found;
    }
    const made = held.get(key) ?? createMonthMealPlan(store, year, month0);
    held.set(key, made);
    return made;
  }, [store, found, key, year, month0]);
  return useMemo(() => ({ id, ensure }), [id, ensure]);
}

export type NewMeal = {
  readonly mealPlanId: MealPlanId;
  readonly recipeId: RecipeId;
  readonly date: DateKey;
  readonly mealType: string;
  readonly servings?: number;
  readonly notes?: string;
};

export function addMealPlanItem(store: AppStore, meal: NewMeal): MealPlanItemId {
  const inserted = store.insert("mealPlanItems", {
    mealPlanId: meal.mealPlanId,
    recipeId: meal.recipeId,
    date: meal.date,
    mealType: meal.mealType,
    servings: meal.servings === undefined ? null : String(meal.servings),
    notes: meal.notes === undefined || meal.notes === "" ? null : meal.notes,
  });
  if (!inserted.ok) throw new Error(addMealPlanItemFailedMessage);
  return inserted.value.id;
}

export function useAddMealPlanItem(): (
  mealPlanId: MealPlanId,
  recipeId: RecipeId,
  date: DateKey,
  mealType: string,
  servings?: number,
  notes?: string,
) => MealPlanItemId {
  const store = useQuenli<AppSchema>();
  return useCallback(
    (mealPlanId, recipeId, date, mealType, servings, notes) =>
      addMealPlanItem(store, {
        mealPlanId,
        recipeId,
        date,
        mealType,
        ...(servings === undefined ? {} : { servings }),
        ...(notes === undefined ? {} : { notes }),
      }),
    [store],
  );
}

export function useRemoveMealPlanItem(): (mealId: MealPlanItemId) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((mealId: MealPlanItemId) => void store.update("mealPlanItems", { id: mealId, isDeleted: 1 }), [store]);
}
