// @vitest-environment jsdom
import { act, cleanup } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { appStoreWithWorker, renderStoreHook } from "../../model/hooks-fixture.tsx";
import { createId } from "../../store/core/index.ts";
import { asMealPlanId, asRecipeId, type MealPlanId, type RecipeId } from "../../model/schema.ts";
import {
  addMealPlanItemFailedMessage,
  useAddMealPlanItem,
  useCreateMonthMealPlan,
  useMealPlanItems,
  useMonthMealPlanId,
  useMonthPlan,
  usePlannedRecipesWithIngredients,
  useRemoveMealPlanItem,
} from "./meal-plan-data.ts";

afterEach(cleanup);

const recipe = (title: string | null, more: Record<string, unknown> = {}) => ({ title, method: "", rating: 0, ...more });
const meal = (recipeId: string, date: string, mealType = "dinner", more: Record<string, unknown> = {}) => ({
  mealPlanId: "plan",
  recipeId,
  date,
  mealType,
  ...more,
});

async function book(...titles: (string | null)[]) {
  const fixture = appStoreWithWorker();
  const ids = (await fixture.seed("recipes", titles.map((title) => recipe(title)))).map(asRecipeId);
  return { ...fixture, ids };
}

const names = (map: ReadonlyMap<string, readonly { recipeName: string; mealType: string }[]>) =>
  Object.fromEntries([...map].map(([date, meals]) => [date, meals.map((m) => `${m.mealType}: ${m.recipeName}`)]));

describe("useMealPlanItems", () => {
  test("range includes both bounds; by date whatever the plan; a day's meals ordered by type as text", async () => {
    const { store, seed, ids } = await book("Soup", "Toast");
    const [soup, toast] = ids as [RecipeId, RecipeId];
    await seed("mealPlanItems", [
      meal(soup, "2026-03-01", "snack"),
      meal(soup, "2026-03-01", "lunch", { mealPlanId: "february-plan" }),
      meal(toast, "2026-03-01", "breakfast"),
      meal(soup, "2026-03-01", "dinner"),
      meal(toast, "2026-03-31", "lunch", { servings: "4 people" }),
      meal(toast, "2026-02-28"),
      meal(toast, "2026-04-01"),
    ]);
    const meals = await renderStoreHook(store, () => useMealPlanItems("2026-03-01", "2026-03-31"));
    expect(names(meals.current)).toEqual({
      "2026-03-01": ["breakfast: Toast", "dinner: Soup", "lunch: Soup", "snack: Soup"],
      "2026-03-31": ["lunch: Toast"],
    });
    expect(meals.current.get("2026-03-31")![0]).toEqual({
      id: expect.any(String),
      recipeId: toast,
      recipeName: "Toast",
      mealType: "lunch",
      servings: 4,
      notes: null,
    });
  });

  test.each([
    ["not set", null],
    ["empty", ""],
    ["without digits", "some"],
  ])("servings %s are absent", async (_case, servings) => {
    const { store, seed, ids } = await book("Soup");
    await seed("mealPlanItems", [meal(ids[0]!, "2026-03-02", "dinner", { servings })]);
    const meals = await renderStoreHook(store, () => useMealPlanItems("2026-03-02", "2026-03-02"));
    expect(meals.current.get("2026-03-02")![0]).not.toHaveProperty("servings");
  });

  test("a deleted recipe's or deleted meal's entries leave; a title that has not arrived reads Unknown Recipe for a meal and null for a planned recipe", async () => {
    const { store, seed, ids, settle } = await book("Soup", null, "Stew");
    const [soup, untitled, stew] = ids as [RecipeId, RecipeId, RecipeId];
    await seed("mealPlanItems", [meal(soup, "2026-03-05"), meal(untitled, "2026-03-05", "lunch"), meal(stew, "2026-03-05", "snack", { isDeleted: 1 })]);
    const hooks = await renderStoreHook(store, () => ({
      meals: useMealPlanItems("2026-03-01", "2026-03-31"),
      recipes: usePlannedRecipesWithIngredients("2026-03-01", "2026-03-31"),
    }));
    expect(names(hooks.current.meals)).toEqual({ "2026-03-05": ["dinner: Soup", "lunch: Unknown Recipe"] });
    act(() => void store.update("recipes", { id: soup, isDeleted: 1 }));
    await settle();
    expect(names(hooks.current.meals)).toEqual({ "2026-03-05": ["lunch: Unknown Recipe"] });
    expect(hooks.current.recipes.map((r) => r.title)).toEqual([null]);
  });

  test("two meals of one recipe on one day are two entries; removing one keeps the other", async () => {
    const { store, ids, settle } = await book("Soup");
    const plan = asMealPlanId(createId());
    const hooks = await renderStoreHook(store, () => ({
      meals: useMealPlanItems("2026-03-01", "2026-03-31"),
      add: useAddMealPlanItem(),
      remove: useRemoveMealPlanItem(),
    }));
    let first = "";
    act(() => {
      first = hooks.current.add(plan, ids[0]!, "2026-03-10", "dinner");
      hooks.current.add(plan, ids[0]!, "2026-03-10", "dinner");
    });
    await settle();
    const day = hooks.current.meals.get("2026-03-10")!;
    expect(day).toHaveLength(2);
    expect(new Set(day.map((m) => m.id)).size).toBe(2);
    act(() => hooks.current.remove(day.find((m) => m.id === first)!.id));
    await settle();
    expect(hooks.current.meals.get("2026-03-10")!.map((m) => m.id)).toEqual(day.filter((m) => m.id !== first).map((m) => m.id));
  });
});

describe("useAddMealPlanItem", () => {
  test.each([
    ["servings as the number's text, notes kept", 4, "for guests", { servings: "4", notes: "for guests" }],
    ["neither given", undefined, undefined, { servings: null, notes: null }],
    ["empty notes stored as null", 2, "", { servings: "2", notes: null }],
  ])("%s", async (_case, servings, notes, stored) => {
    const { store, ids, sent, sentOfType, settle } = await book("Soup");
    const plan = asMealPlanId(createId());
    const hooks = await renderStoreHook(store, () => useAddMealPlanItem());
    const from = sent.length;
    act(() => void hooks.current(plan, ids[0]!, "2026-03-10", "lunch", servings, notes));
    await settle();
    expect(sentOfType("mutate", from).flatMap((m) => m.changes.map((c) => c.values))).toEqual([
      { mealPlanId: plan, recipeId: ids[0], date: "2026-03-10", mealType: "lunch", ...stored },
    ]);
  });

  test("a refused insert raises its text and writes nothing", async () => {
    const { store, ids, sent, sentOfType, settle } = await book("Soup");
    const hooks = await renderStoreHook(store, () => useAddMealPlanItem());
    const from = sent.length;
    expect(() => hooks.current("not an id" as MealPlanId, ids[0]!, "2026-03-10", "lunch")).toThrow(addMealPlanItemFailedMessage);
    await settle();
    expect(sentOfType("mutate", from)).toEqual([]);
  });
});

describe("month plans", () => {
  test("a month without a plan gets exactly one, named and keyed; the lookup then finds it", async () => {
    const { store, settle, sent, sentOfType } = appStoreWithWorker();
    const hooks = await renderStoreHook(store, () => ({ id: useMonthMealPlanId(2026, 2), create: useCreateMonthMealPlan() }));
    expect(hooks.current.id).toBeNull();
    const from = sent.length;
    let created = "";
    act(() => {
      created = hooks.current.create(2026, 2);
    });
    await settle();
    expect(hooks.current.id).toBe(created);
    expect(sentOfType("mutate", from).flatMap((m) => m.changes.map((c) => [c.table, c.values]))).toEqual([
      ["mealPlans", { name: "March 2026", startDate: "2026-03-01", endDate: "2026-03-31", notes: null }],
    ]);
  });

  test("a meal picked before the lookup shows the month's new plan is filed under it, and no second plan is made", async () => {
    const { store, ids, sent, sentOfType, settle } = await book("Soup");
    // The screen and a schedule dialog on the same page, each holding the month's plan.
    const hooks = await renderStoreHook(store, () => ({ screen: useMonthPlan(2026, 2), dialog: useMonthPlan(2026, 2), add: useAddMealPlanItem() }));
    expect(hooks.current.screen.id).toBeNull();
    const from = sent.length;
    let made = "";
    act(() => {
      made = hooks.current.screen.ensure();
    });
    // Not answered yet: the pick still sees no plan in the lookup.
    expect(hooks.current.dialog.id).toBeNull();
    act(() => {
      hooks.current.add(hooks.current.screen.ensure(), ids[0]!, "2026-03-10", "dinner");
      hooks.current.add(hooks.current.dialog.ensure(), ids[0]!, "2026-03-11", "lunch");
    });
    await settle();
    expect(hooks.current.screen.id).toBe(made);
    act(() => void hooks.current.dialog.ensure());
    await settle();
    expect(sentOfType("mutate", from).flatMap((m) => m.changes.map((c) => [c.table, c.values.mealPlanId ?? c.values.name]))).toEqual([
      ["mealPlans", "March 2026"],
      ["mealPlanItems", made],
      ["mealPlanItems", made],
    ]);
  });

  test("the lookup goes by the first day's key and skips deleted plans", async () => {
    const { store, seed } = appStoreWithWorker();
    await seed("mealPlans", [
      { name: "February 2024", startDate: "2024-02-01", endDate: "2024-02-29", isDeleted: 1 },
      { name: "Other", startDate: "2024-02-02", endDate: "2024-02-29" },
    ]);
    const [live] = await seed("mealPlans", [{ name: "February 2024", startDate: "2024-02-01", endDate: "2024-02-29" }]);
    const hooks = await renderStoreHook(store, () => [useMonthMealPlanId(2024, 1), useMonthMealPlanId(2024, 2)]);
    expect(hooks.current).toEqual([live, null]);
  });
});

test("usePlannedRecipesWithIngredients: one entry per meal, live lines with an item, servings 1 when not set", async () => {
  const { store, seed, ids } = await book("Soup", "Bread");
  const [soup, bread] = ids as [RecipeId, RecipeId];
  await seed("ingredients", [
    { recipeId: soup, item: "2 leeks" },
    { recipeId: soup, item: "stock" },
    { recipeId: soup, item: "gone", isDeleted: 1 },
    { recipeId: soup, item: null },
    { recipeId: bread, item: "flour" },
  ]);
  await seed("mealPlanItems", [
    meal(soup, "2026-03-03", "dinner", { servings: "6" }),
    meal(soup, "2026-03-04", "lunch", { servings: "" }),
    meal(bread, "2026-03-04", "breakfast"),
    meal(bread, "2026-04-04"),
  ]);
  const planned = await renderStoreHook(store, () => usePlannedRecipesWithIngredients("2026-03-01", "2026-03-31"));
  const shown = planned.current
    .map((r) => `${r.date} ${r.title} x${r.servings}: ${r.ingredients.map((i) => i.item).sort().join(", ")}`)
    .sort();
  expect(shown).toEqual(["2026-03-03 Soup x6: 2 leeks, stock", "2026-03-04 Bread x1: flour", "2026-03-04 Soup x1: 2 leeks, stock"]);
  expect(planned.current.find((r) => r.title === "Bread")).toMatchObject({ id: bread, ingredients: [{ item: "flour", id: expect.any(String) }] });
});
