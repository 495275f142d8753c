// PLACEHOLDER until the recipe hooks and the sidebar's category tree land on
// main (model/recipes.ts, ui/foundation/sidebar-category-tree.tsx): the merge
// replaces these imports and deletes this file.
import { useCallback } from "react";
import { useQuenli } from "../../store/client/index.ts";
import type { AppSchema, RecipeId } from "../../model/schema.ts";

export function useCreateRecipe(): () => RecipeId {
  const store = useQuenli<AppSchema>();
  return useCallback(() => {
    const inserted = store.insert("recipes", { title: "New Recipe", method: "", rating: 0 });
    if (!inserted.ok) throw new Error("The recipe could not be created.");
    return inserted.value.id;
  }, [store]);
}

export function SidebarCategoryTree(): null {
  return null;
}
