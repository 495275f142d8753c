// Test pages only: the live plans and meals as stored, and meals written
// straight through the data operations for a test's starting point.
import type { RecipeId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
import { addMealPlanItem, createMonthMealPlan } from "../ui/planning/meal-plan-data.ts";

export async function mealPlanRows(store: AppStore) {
  const [plans, meals] = await Promise.all([
    store.loadQuery(
      store.createQuery((db) =>
        db.selectFrom("mealPlans").select(["id", "name", "startDate", "endDate", "notes"]).where("isDeleted", "is not", 1).orderBy("startDate"),
      ),
    ),
    store.loadQuery(
      store.createQuery((db) =>
        db
          .selectFrom("mealPlanItems")
          .select(["mealPlanId", "recipeId", "date", "mealType", "servings", "notes"])
          .where("isDeleted", "is not", 1)
          .orderBy("date"),
      ),
    ),
  ]);
  return { plans, meals };
}

export type SeedMeal = { readonly recipeId: RecipeId; readonly date: string; readonly mealType: string };

/** Files the meals under one new plan of their first meal's month, and resolves once they are stored. */
export function seedMeals(store: AppStore, meals: readonly SeedMeal[]): Promise<void> {
  const [year, month] = (meals[0]?.date ?? "2000-01").split("-").map(Number) as [number, number];
  const plan = createMonthMealPlan(store, year, month - 1);
  return new Promise((resolve) => {
    for (const meal of meals) addMealPlanItem(store, { mealPlanId: plan, ...meal });
    store.update("mealPlans", { id: plan, notes: null }, { onComplete: resolve });
  });
}

declare global {
  interface Window {
    mealPlanTest?: {
      readonly rows: () => ReturnType<typeof mealPlanRows>;
      readonly seedMeals: (meals: readonly SeedMeal[]) => Promise<void>;
      /** Resolves once the recipe summaries hold everything written so far. */
      readonly recipeIndexSettled: () => Promise<void>;
    };
  }
}

export function installMealPlanTestHooks(store: AppStore, recipeIndex: { readonly settled: () => Promise<void> }): void {
  window.mealPlanTest = {
    rows: () => mealPlanRows(store),
    seedMeals: (meals) => seedMeals(store, meals),
    recipeIndexSettled: () => recipeIndex.settled(),
  };
}
