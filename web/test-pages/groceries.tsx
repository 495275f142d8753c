// The groceries screen over the page's real store, as the /groceries route will
// mount it. `window.groceries` adds recipe lines through the screen's own hooks
// and reads rows back, from this tab or another.
import { StrictMode, Suspense, useEffect } from "react";
import { createRoot } from "react-dom/client";
import "../ui/app/styles.css";
import { QuenliProvider } from "../store/client/index.ts";
import { appStore } from "../ui/app/store.ts";
import { Toaster } from "../ui/foundation/toast.tsx";
import { GroceriesScreen } from "../ui/groceries/groceries-screen.tsx";
import { createGroceryList, useAddRecipeToGroceryList } from "../ui/groceries/grocery-data.ts";
import { installSeedRecipes } from "./seed-recipes.ts";
import { seedGroceryRows } from "./grocery-rows.ts";

installSeedRecipes(appStore);

const listsQuery = appStore.createQuery((db) =>
  db.selectFrom("groceryLists").select(["id", "name", "isDeleted", "updatedAt"]).orderBy("createdAt"),
);
const itemsQuery = appStore.createQuery((db) =>
  db
    .selectFrom("groceryItems")
    .select(["id", "groceryListId", "item", "aisle", "isChecked", "isDeleted", "recipeName", "updatedAt"])
    .orderBy("createdAt")
    .orderBy("item"),
);

/** Resolves once the writes queued so far are applied: the worker answers a later query after them. */
async function applied(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 5));
  await appStore.loadQuery(listsQuery);
}

const page: { addRecipe?: ReturnType<typeof useAddRecipeToGroceryList> } = {};

Object.assign(window, {
  groceries: {
    /** Creates lists one batch each, so their creation times order them. */
    createLists: async (names: string[]) => {
      const ids: string[] = [];
      for (const name of names) {
        ids.push(createGroceryList(appStore, name));
        await applied();
      }
      return ids;
    },
    addRecipe: async (listId: string, recipeName: string, lines: string[]) => {
      // The hook is there once the remembered aisles have loaded.
      while (page.addRecipe === undefined) await new Promise((resolve) => setTimeout(resolve, 10));
      page.addRecipe(listId, `recipe-${recipeName}`, recipeName, lines.map((item) => ({ item })));
      await applied();
    },
    /** Writes an item's columns as another device would (any aisle text, for one). */
    writeItem: async (id: string, changes: Record<string, unknown>) => {
      appStore.update("groceryItems", { id, ...changes } as never);
      await applied();
    },
    deleteList: async (id: string) => {
      appStore.update("groceryLists", { id: id as never, isDeleted: 1 });
      await applied();
    },
    /** `rows` rows in `lines` lines of names that never merge, in one mutation. */
    seedLines: (listId: string, rows: number, lines: number) => seedGroceryRows(appStore, listId as never, rows, lines),
    rows: async () => ({ lists: await appStore.loadQuery(listsQuery), items: await appStore.loadQuery(itemsQuery) }),
  },
});

function Hooks() {
  const addRecipe = useAddRecipeToGroceryList();
  useEffect(() => {
    page.addRecipe = addRecipe;
  }, [addRecipe]);
  return null;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QuenliProvider value={appStore}>
      <Suspense fallback={null}>
        <Hooks />
      </Suspense>
      <div className="h-dvh">
        <Suspense fallback={null}>{new URLSearchParams(location.search).has("reader") ? null : <GroceriesScreen />}</Suspense>
      </div>
      <Toaster />
    </QuenliProvider>
  </StrictMode>,
);
document.title = "ready";
