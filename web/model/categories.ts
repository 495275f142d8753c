// Categories through hooks: the tree, the flat list, a category's recipes, and
// creating and deleting one.

import { useCallback, useMemo } from "react";
import { useQuenli, useQuery, type Query } from "../store/client/index.ts";
import { NonEmptyString1000 } from "../store/core/index.ts";
import { buildCategoryTree, categoryRecipeIds, toCategoryEntry, type CategoryEntry, type CategoryNode, type CategoryRow } from "./category-tree.ts";
import { perStore } from "./per-store.ts";
import type { AppSchema, CategoryId, RecipeId } from "./schema.ts";
import type { AppStore } from "./store-setup.ts";

export type { CategoryEntry, CategoryNode } from "./category-tree.ts";

export const createCategoryFailedMessage = "Failed to create category";

// Null sort orders first, then texts in binary order ("10" before "9"); the same for names.
const categoriesQuery = perStore(
  (store): Query<CategoryRow> =>
    store.createQuery((db) =>
      db
        .selectFrom("categories")
        .select(["id", "name", "parentId", "sortOrder", "color"])
        .where("isDeleted", "is not", 1)
        .orderBy("sortOrder")
        .orderBy("name"),
    ),
);

const recipeCategoriesQuery = perStore((store) =>
  store.createQuery((db) => db.selectFrom("recipeCategories").select(["recipeId", "categoryId"]).where("isDeleted", "is not", 1)),
);

export function useCategories(): readonly CategoryEntry[] {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(categoriesQuery(store));
  return useMemo(() => rows.map(toCategoryEntry), [rows]);
}

/** The roots; rebuilt only when the rows change. */
export function useCategoryTree(): readonly CategoryNode[] {
  const categories = useCategories();
  return useMemo(() => buildCategoryTree(categories), [categories]);
}

/** Recipes linked directly to the category (not through its children). */
export function useCategoryRecipeIds(categoryId?: CategoryId): readonly RecipeId[] {
  const store = useQuenli<AppSchema>();
  const links = useQuery(recipeCategoriesQuery(store));
  return useMemo(() => categoryRecipeIds(links, categoryId), [links, categoryId]);
}

/** Throws the store's type error for an empty or too long name, before anything is written. */
export function createCategory(store: AppStore, name: string, parentId?: string): CategoryId {
  const validName = NonEmptyString1000.orThrow(name);
  const inserted = store.insert("categories", {
    name: validName,
    parentId: parentId === undefined || parentId === "" ? null : parentId,
    sortOrder: null,
    color: null,
  });
  if (!inserted.ok) throw new Error(createCategoryFailedMessage);
  return inserted.value.id;
}

export function useCreateCategory(): (name: string, parentId?: string) => CategoryId {
  const store = useQuenli<AppSchema>();
  return useCallback((name: string, parentId?: string) => createCategory(store, name, parentId), [store]);
}

export function useDeleteCategory(): (categoryId: CategoryId) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((categoryId: CategoryId) => void store.update("categories", { id: categoryId, isDeleted: 1 }), [store]);
}
