// The add-to-grocery-list dialog over the page's real store, opened from a
// button as the recipe sheet will open it: `?recipe=<id>` names the recipe.
// `window.groceryRows()` reads back every live list with its items, in any tab.
import { StrictMode, Suspense, useState } from "react";
import { createRoot } from "react-dom/client";
import "../ui/app/styles.css";
import { useRecipe } from "../model/recipes.ts";
import { asRecipeId } from "../model/schema.ts";
import { QuenliProvider } from "../store/client/index.ts";
import { appStore } from "../ui/app/store.ts";
import { Button } from "../ui/foundation/button.tsx";
import { AddToGroceryListDialog } from "../ui/groceries/add-to-grocery-list-dialog.tsx";
import { installSeedRecipes } from "./seed-recipes.ts";

installSeedRecipes(appStore);

const listRows = appStore.createQuery((db) =>
  db
    .selectFrom("groceryItems")
    .innerJoin("groceryLists", "groceryLists.id", "groceryItems.groceryListId")
    .select(["groceryLists.name as list", "groceryItems.item", "groceryItems.quantity", "groceryItems.recipeName", "groceryItems.aisle"])
    .where("groceryLists.isDeleted", "is not", 1)
    .where("groceryItems.isDeleted", "is not", 1)
    .orderBy("groceryLists.name")
    .orderBy("groceryItems.item"),
);
const listNames = appStore.createQuery((db) => db.selectFrom("groceryLists").select("name").where("isDeleted", "is not", 1).orderBy("name"));

Object.assign(window, {
  groceryRows: async () => ({ lists: (await appStore.loadQuery(listNames)).map((row) => row.name), items: await appStore.loadQuery(listRows) }),
});

function RecipeButton({ id }: { readonly id: string }) {
  const recipe = useRecipe(asRecipeId(id));
  const [open, setOpen] = useState(false);
  if (recipe === null) return <p>No such recipe</p>;
  return (
    <div className="flex flex-col items-start gap-4 p-6">
      <h1 className="font-serif text-2xl">{recipe.title}</h1>
      <Button variant="outline" onClick={() => setOpen(true)}>
        Add to grocery list
      </Button>
      <AddToGroceryListDialog
        open={open}
        onOpenChange={setOpen}
        recipeId={recipe.id}
        recipeName={recipe.title}
        ingredients={recipe.ingredients}
      />
    </div>
  );
}

const recipe = new URLSearchParams(location.search).get("recipe");
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuenliProvider value={appStore}>
      <Suspense fallback={null}>{recipe === null ? null : <RecipeButton id={recipe} />}</Suspense>
    </QuenliProvider>
  </StrictMode>,
);
document.title = "ready";
