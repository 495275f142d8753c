// Exposes `mealPlanBench(request)`: the meal-plan hooks on the page's real store
// with a book of recipes and a month of meals, timed from the call to the render
// that shows the result, as the meal-plan screens see it.
import { Suspense, useLayoutEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import type { MealPlanItemId, RecipeId } from "../model/schema.ts";
import { QuenliProvider } from "../store/client/index.ts";
import { appStore } from "../ui/app/store.ts";
import { monthKeyRange } from "../ui/planning/days.ts";
import { addMealPlanItem, createMonthMealPlan, useMealPlanItems, usePlannedRecipesWithIngredients } from "../ui/planning/meal-plan-data.ts";
import { percentile } from "./percentile.ts";
import { seedRecipes } from "./seed-recipes.ts";

type Request = { recipes: number; lines: number; meals: number; loads: number; schedules: number };
type View = "none" | "recipes" | "month";

const { first, last } = monthKeyRange(2026, 2);

let loaded: ((at: number) => void) | null = null;
let awaited: { id: MealPlanItemId; start: number; done: (ms: number) => void } | null = null;
let show: (view: View) => void = () => undefined;

// Timed where the hook returns its rows, as the recipe bench does.
function PlannedRecipes() {
  const planned = usePlannedRecipesWithIngredients(first, last);
  loaded?.(performance.now());
  loaded = null;
  return <p>{planned.length}</p>;
}

function Month() {
  const meals = useMealPlanItems(first, last);
  useLayoutEffect(() => {
    if (awaited !== null && [...meals.values()].some((day) => day.some((meal) => meal.id === awaited!.id))) {
      const { start, done } = awaited;
      awaited = null;
      done(performance.now() - start);
    }
  }, [meals]);
  return <p>{meals.size}</p>;
}

function Bench() {
  const [view, setView] = useState<View>("none");
  show = setView;
  if (view === "none") return null;
  return <Suspense fallback={null}>{view === "recipes" ? <PlannedRecipes /> : <Month />}</Suspense>;
}

/** Resolves once the store has applied everything written so far. */
const written = (id: RecipeId) =>
  new Promise<void>((resolve) => appStore.update("recipes", { id, rating: Math.random() * 10 }, { onComplete: resolve }));

async function bench(request: Request) {
  const book = await seedRecipes(appStore, request.recipes, { lines: request.lines });
  const plan = createMonthMealPlan(appStore, 2026, 2);
  const types = ["breakfast", "lunch", "dinner"];
  await new Promise<void>((resolve) => {
    for (let i = 0; i < request.meals; i++) {
      const day = String(1 + (Math.floor(i / types.length) % 31)).padStart(2, "0");
      const recipeId = book[(i * 7919) % book.length]!;
      const id = addMealPlanItem(appStore, { mealPlanId: plan, recipeId, date: `2026-03-${day}`, mealType: types[i % types.length]! });
      if (i === request.meals - 1) appStore.update("mealPlanItems", { id, notes: null }, { onComplete: resolve });
    }
  });

  // Loads of the grocery dialog's query: mounted afresh each time. A write of this
  // page releases the unsubscribed query, so each load asks the worker again.
  const loads: number[] = [];
  for (let k = 0; k < request.loads; k++) {
    await written(book[k % book.length]!);
    loads.push(
      await new Promise<number>((resolve) => {
        const start = performance.now();
        loaded = (end) => resolve(end - start);
        show("recipes");
      }),
    );
    flushSync(() => show("none"));
  }

  // Scheduling, as the dialog files a meal, until the month's query renders it.
  flushSync(() => show("month"));
  await new Promise((resolve) => setTimeout(resolve, 500));
  const schedules: number[] = [];
  for (let k = 0; k < request.schedules; k++) {
    schedules.push(
      await new Promise<number>((done) => {
        const start = performance.now();
        const id = addMealPlanItem(appStore, { mealPlanId: plan, recipeId: book[k % book.length]!, date: `2026-03-${String(1 + (k % 31)).padStart(2, "0")}`, mealType: "dinner" });
        awaited = { id, start, done };
      }),
    );
  }
  flushSync(() => show("none"));
  return { loadP50: percentile(loads, 50), loadP95: percentile(loads, 95), scheduleP95: percentile(schedules, 95), scheduleP50: percentile(schedules, 50) };
}

createRoot(document.getElementById("root")!).render(
  <QuenliProvider value={appStore}>
    <Bench />
  </QuenliProvider>,
);
Object.assign(window, { mealPlanBench: bench });
document.title = "ready";
