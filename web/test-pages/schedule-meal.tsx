// The schedule dialog on the page's real store, opened from a recipe row as the
// recipe sheet will open it; `window.mealPlanRows()` reads what it stored.
import { StrictMode, Suspense, useState } from "react";
import { createRoot } from "react-dom/client";
import "../ui/app/styles.css";
import { Toaster } from "../ui/foundation/index.ts";
import { useRecipe, useRecipeIds } from "../model/recipes.ts";
import type { RecipeId } from "../model/schema.ts";
import { QuenliProvider } from "../store/client/index.ts";
import { Button } from "../ui/foundation/index.ts";
import { appStore } from "../ui/app/store.ts";
import { ScheduleMealDialog } from "../ui/planning/schedule-meal-dialog.tsx";
import { mealPlanRows } from "./meal-plan-rows.ts";
import { installSeedRecipes } from "./seed-recipes.ts";

installSeedRecipes(appStore);

Object.assign(window, { mealPlanRows: () => mealPlanRows(appStore) });

function RecipeRow({ id, onSchedule }: { readonly id: RecipeId; readonly onSchedule: (id: RecipeId, title: string) => void }) {
  const recipe = useRecipe(id);
  if (recipe === null) return null;
  return (
    <li className="flex items-center justify-between gap-4 border-b py-2">
      <span>{recipe.title}</span>
      <Button variant="outline" size="sm" onClick={() => onSchedule(id, recipe.title)}>
        Schedule on meal plan
      </Button>
    </li>
  );
}

function Page() {
  const ids = useRecipeIds();
  const [chosen, setChosen] = useState<{ id: RecipeId; title: string } | null>(null);
  const [open, setOpen] = useState(false);
  return (
    <main className="mx-auto max-w-xl p-4">
      <h1 className="text-2xl">Recipes</h1>
      <ul>
        {ids.map((id) => (
          <RecipeRow
            key={id}
            id={id}
            onSchedule={(recipeId, title) => {
              setChosen({ id: recipeId, title });
              setOpen(true);
            }}
          />
        ))}
      </ul>
      {chosen !== null && <ScheduleMealDialog key={chosen.id} open={open} onOpenChange={setOpen} recipeId={chosen.id} recipeName={chosen.title} />}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuenliProvider value={appStore}>
      <Suspense fallback={null}>
        <Page />
      </Suspense>
      <Toaster />
    </QuenliProvider>
  </StrictMode>,
);
document.title = "ready";
