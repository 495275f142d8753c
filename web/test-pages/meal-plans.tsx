// The meal-plan screen on the page's real store and recipe index, inside a
// router, until the application's routes mount it; the address it opens a
// recipe at shows in [data-location].
import { StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter, useLocation } from "react-router";
import { Toaster } from "sonner";
import "../ui/app/styles.css";
import { RecipeSummariesProvider } from "../model/recipe-summaries-context.tsx";
import { QuenliProvider } from "../store/client/index.ts";
import { appStore } from "../ui/app/store.ts";
import { recipeIndex } from "../ui/app/recipe-index.ts";
import { MealPlanScreen } from "../ui/planning/meal-plan-screen.tsx";
import { mealPlanRows, seedMeals, type SeedMeal } from "./meal-plan-rows.ts";
import { installSeedRecipes } from "./seed-recipes.ts";

installSeedRecipes(appStore);
void recipeIndex.startRecipeIndexing();
Object.assign(window, {
  recipeIndexSettled: () => recipeIndex.settled(),
  mealPlanRows: () => mealPlanRows(appStore),
  seedMeals: (meals: readonly SeedMeal[]) => seedMeals(appStore, meals),
});

function Location() {
  const location = useLocation();
  return <span hidden data-location={`${location.pathname}${location.search}`} />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuenliProvider value={appStore}>
      <RecipeSummariesProvider value={recipeIndex}>
        <BrowserRouter>
          <Location />
          <Suspense fallback={null}>
            <MealPlanScreen />
          </Suspense>
        </BrowserRouter>
      </RecipeSummariesProvider>
      <Toaster position="bottom-right" visibleToasts={3} duration={4000} />
    </QuenliProvider>
  </StrictMode>,
);
document.title = "ready";
