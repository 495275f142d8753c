// The grocery lists on the store: query hooks that keep their rows current and
// write hooks whose operations the screens call from their handlers. Writes of
// one synchronous run (a loop over a line's sources, a recipe's lines) reach the
// store as one mutation, applied whole or not at all.
import { use, useCallback, useEffect, useMemo, useRef } from "react";
import { jsonArrayFrom, useQuenli, useQuery, type Query } from "../../store/client/index.ts";
import { NonEmptyString1000, String as Text, type SqliteBoolean } from "../../store/core/index.ts";
import { ingredientMappingsQuery, useIngredientMappings, useResolveAisle, useSaveIngredientMapping } from "../../model/ingredient-mappings.ts";
import { perStore, perStoreKey } from "../../model/per-store.ts";
import { GroceryListId, type AppSchema, type GroceryItemId, type RecipeId } from "../../model/schema.ts";
import type { AppStore } from "../../model/store-setup.ts";
import { keepUnchangedLines, mergeGroceryItems, newMergeMemo, recipeLineColumns, typedItemAisle, type MergeMemo } from "./merge.ts";
import {
  DEFAULT_GROCERY_LIST_NAME,
  addGroceryItemFailedMessage,
  createGroceryListFailedMessage,
  groceryListNotFoundMessage,
  invalidGroceryItemMessage,
  invalidGroceryListIdMessage,
  invalidGroceryListNameMessage,
  type GroceryItemChanges,
  type GroceryItemRow,
  type GroceryListHeader,
  type GroceryListItem,
  type GroceryListSummary,
  type GroceryListWithItems,
  type MergedGroceryItem,
} from "./types.ts";

// ---------------------------------------------------------------- queries

const listsQuery = perStore((store) =>
  store.createQuery((db) =>
    db
      .selectFrom("groceryLists")
      .select(["id", "name", "notes", "createdAt"])
      .where("isDeleted", "is not", 1)
      .where("name", "is not", null)
      .orderBy("createdAt", "desc")
      .orderBy("id", "desc"),
  ) as Query<GroceryListSummary>,
);

type ListRow = {
  readonly id: GroceryListId;
  readonly name: string;
  readonly notes: string | null;
  readonly items: readonly {
    readonly id: GroceryItemId;
    readonly item: string;
    readonly quantity: string | null;
    readonly aisle: string | null;
    readonly isChecked: SqliteBoolean | null;
    readonly recipeId: string | null;
  }[];
};

const listQuery = perStoreKey(
  (store: AppStore, listId: GroceryListId) =>
    store.createQuery((db) =>
      db
        .selectFrom("groceryLists")
        .select((eb) => [
          "id",
          "name",
          "notes",
          jsonArrayFrom(
            eb
              .selectFrom("groceryItems")
              .select([
                "groceryItems.id",
                "groceryItems.item",
                "groceryItems.quantity",
                "groceryItems.aisle",
                "groceryItems.isChecked",
                "groceryItems.recipeId",
              ])
              .whereRef("groceryItems.groceryListId", "=", "groceryLists.id")
              .where("groceryItems.isDeleted", "is not", 1)
              .where("groceryItems.item", "is not", null)
              .orderBy("groceryItems.aisle")
              .orderBy("groceryItems.item")
              .orderBy("groceryItems.createdAt")
              .orderBy("groceryItems.id"),
          ).as("items"),
        ])
        .where("id", "=", listId)
        .where("isDeleted", "is not", 1)
        .where("name", "is not", null)
        .limit(1),
    ) as Query<ListRow>,
);

// The list's own columns, without its items: what the groceries screen shows of
// it, so that a change to one item does not read every item again as JSON.
const listHeaderQuery = perStoreKey(
  (store: AppStore, listId: GroceryListId) =>
    store.createQuery((db) =>
      db
        .selectFrom("groceryLists")
        .select(["id", "name", "notes"])
        .where("id", "=", listId)
        .where("isDeleted", "is not", 1)
        .where("name", "is not", null)
        .limit(1),
    ) as Query<GroceryListHeader>,
);

/** The list's live rows in load order: aisle, then item (rows without an aisle first), then age. */
export const groceryItemRowsQuery = perStoreKey(
  (store: AppStore, listId: GroceryListId) =>
    store.createQuery((db) =>
      db
        .selectFrom("groceryItems")
        .select(["id", "item", "normalizedItem", "quantity", "unit", "amount", "aisle", "isChecked", "recipeId", "recipeName"])
        .where("groceryListId", "=", listId)
        .where("isDeleted", "is not", 1)
        .where("item", "is not", null)
        .orderBy("aisle")
        .orderBy("item")
        .orderBy("createdAt")
        .orderBy("id"),
    ) as Query<GroceryItemRow>,
);

const itemIdsQuery = (store: AppStore, listId: GroceryListId, checkedOnly: boolean) =>
  store.createQuery((db) => {
    const live = db.selectFrom("groceryItems").select("id").where("groceryListId", "=", listId).where("isDeleted", "is not", 1);
    return checkedOnly ? live.where("isChecked", "=", 1) : live;
  });

/** Live lists, newest first. */
export function useGroceryLists(): readonly GroceryListSummary[] {
  const store = useQuenli<AppSchema>();
  return useQuery(listsQuery(store));
}

// Per store, not per component: StrictMode's second effect, a second caller and
// renders before the new row's patch arrives all see the insert under way.
const defaultListInsert = perStore(() => ({ pending: false }));

/**
 * The oldest live list, or null. Whenever no list is live it inserts the
 * default list, once per stretch of time without lists.
 */
export function useDefaultGroceryList(): GroceryListSummary | null {
  const store = useQuenli<AppSchema>();
  const lists = useGroceryLists();
  const empty = lists.length === 0;
  useEffect(() => {
    const insert = defaultListInsert(store);
    if (!empty || insert.pending) return;
    insert.pending = true;
    // Completed once the worker's patches are in: from then on the rows tell.
    store.insert("groceryLists", { name: DEFAULT_GROCERY_LIST_NAME, notes: null }, { onComplete: () => (insert.pending = false) });
  }, [store, empty]);
  return lists[lists.length - 1] ?? null;
}

/** The live list with its items; raises "Grocery list not found: <id>" when no live list has the id. */
export function useGroceryList(listId: GroceryListId): GroceryListWithItems {
  const store = useQuenli<AppSchema>();
  const row = useQuery(listQuery(store, listId))[0];
  const list = useMemo(() => (row === undefined ? null : listWithItems(row)), [row]);
  if (list === null) throw new Error(groceryListNotFoundMessage(listId));
  return list;
}

/** The live list's name and notes; raises "Grocery list not found: <id>" as `useGroceryList` does. */
export function useGroceryListHeader(listId: GroceryListId): GroceryListHeader {
  const store = useQuenli<AppSchema>();
  const row = useQuery(listHeaderQuery(store, listId))[0];
  if (row === undefined) throw new Error(groceryListNotFoundMessage(listId));
  return row;
}

function listWithItems(row: ListRow): GroceryListWithItems {
  return {
    id: row.id,
    name: row.name,
    notes: row.notes,
    items: row.items.map(
      (item): GroceryListItem => ({
        id: item.id,
        item: item.item,
        ...(item.quantity === null ? {} : { quantity: item.quantity }),
        ...(item.aisle === null ? {} : { aisle: item.aisle }),
        isChecked: item.isChecked === 1,
        ...(item.recipeId === null ? {} : { recipeId: item.recipeId }),
      }),
    ),
  };
}

/** The list's merged lines; worked out again only when its rows or the remembered aisles change. */
// One round trip for everything a shown list reads, asked for together.
const listViewLoads = perStoreKey((store: AppStore, listId: GroceryListId) =>
  Promise.all([
    store.loadQuery(listHeaderQuery(store, listId)),
    store.loadQuery(groceryItemRowsQuery(store, listId)),
    store.loadQuery(ingredientMappingsQuery),
  ]).then(() => undefined),
);

/**
 * Suspends until the list's view has its rows. Called where the lists are read,
 * a route change keeps the screen before it until the lines can be shown, rather
 * than revealing a placeholder first (a revealed placeholder holds the content
 * back for a while).
 */
export function useGroceryListLoaded(listId: GroceryListId | null): void {
  const store = useQuenli<AppSchema>();
  if (listId !== null) use(listViewLoads(store, listId));
}

export function useMergedGroceryItems(listId: GroceryListId): readonly MergedGroceryItem[] {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(groceryItemRowsQuery(store, listId));
  const mappings = useIngredientMappings();
  const previous = useRef<readonly MergedGroceryItem[]>([]);
  // Only a cache: a render React throws away may fill it, since a line is checked against its rows before reuse.
  const memo = useRef<MergeMemo | null>(null);
  const lines = useMemo(() => keepUnchangedLines(previous.current, mergeGroceryItems(rows, mappings, (memo.current ??= newMergeMemo()))), [rows, mappings]);
  useEffect(() => {
    previous.current = lines;
  }, [lines]);
  return lines;
}

// ---------------------------------------------------------------- writes

export function createGroceryList(store: AppStore, name: string, notes?: string | null): GroceryListId {
  if (!NonEmptyString1000.is(name)) throw new Error(invalidGroceryListNameMessage);
  const row = { name, notes: typeof notes === "string" && notes !== "" ? notes : null };
  // Checked first: a refused write would also drop the other writes of this turn.
  if (!store.insert("groceryLists", row, { onlyValidate: true }).ok) throw new Error(createGroceryListFailedMessage);
  const inserted = store.insert("groceryLists", row);
  if (!inserted.ok) throw new Error(createGroceryListFailedMessage);
  return inserted.value.id;
}

export function useCreateGroceryList(): (name: string, notes?: string | null) => GroceryListId {
  const store = useQuenli<AppSchema>();
  return useCallback((name: string, notes?: string | null) => createGroceryList(store, name, notes), [store]);
}

export type GroceryListChanges = { readonly name?: string; readonly notes?: string | null };

export function useUpdateGroceryList(listId: GroceryListId): (changes: GroceryListChanges) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((changes: GroceryListChanges) => void store.update("groceryLists", { id: listId, ...changes }), [store, listId]);
}

/** Deletes the list row alone; its items stay as they are. */
export function useDeleteGroceryList(): (listId: GroceryListId) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((listId: GroceryListId) => void store.update("groceryLists", { id: listId, isDeleted: 1 }), [store]);
}

export function addGroceryItem(
  store: AppStore,
  resolve: (name: string) => string,
  listId: string,
  text: string,
  quantity?: string | null,
  aisle?: string | null,
  recipeId?: string | null,
): GroceryItemId {
  if (!NonEmptyString1000.is(text)) throw new Error(invalidGroceryItemMessage);
  if (!GroceryListId.is(listId)) throw new Error(invalidGroceryListIdMessage);
  const row = {
    groceryListId: listId,
    item: text,
    normalizedItem: null,
    quantity: quantity ? quantity : null,
    unit: null,
    amount: null,
    aisle: aisle ? aisle : typedItemAisle(text, resolve),
    isChecked: 0 as const,
    recipeId: recipeId ? recipeId : null,
    recipeName: null,
  };
  if (!store.insert("groceryItems", row, { onlyValidate: true }).ok) throw new Error(addGroceryItemFailedMessage);
  const inserted = store.insert("groceryItems", row);
  if (!inserted.ok) throw new Error(addGroceryItemFailedMessage);
  return inserted.value.id;
}

export function useAddGroceryItem(
  listId: string,
): (text: string, quantity?: string | null, aisle?: string | null, recipeId?: string | null) => GroceryItemId {
  const store = useQuenli<AppSchema>();
  const resolve = useResolveAisle();
  return useCallback(
    (text: string, quantity?: string | null, aisle?: string | null, recipeId?: string | null) =>
      addGroceryItem(store, resolve, listId, text, quantity, aisle, recipeId),
    [store, resolve, listId],
  );
}

const checkedValue = (checked: boolean) => (checked ? 1 : 0);

export function useUpdateGroceryItem(): (itemId: GroceryItemId, changes: GroceryItemChanges) => void {
  const store = useQuenli<AppSchema>();
  return useCallback(
    (itemId: GroceryItemId, changes: GroceryItemChanges) => {
      const { isChecked, ...columns } = changes;
      const defined = Object.fromEntries(Object.entries(columns).filter(([, value]) => value !== undefined));
      store.update("groceryItems", { id: itemId, ...defined, ...(isChecked === undefined ? {} : { isChecked: checkedValue(isChecked) }) });
    },
    [store],
  );
}

const setChecked = (store: AppStore, itemId: GroceryItemId, checked: boolean) =>
  void store.update("groceryItems", { id: itemId, isChecked: checkedValue(checked) });
const deleteItem = (store: AppStore, itemId: GroceryItemId) => void store.update("groceryItems", { id: itemId, isDeleted: 1 });

export function useSetGroceryItemChecked(): (itemId: GroceryItemId, checked: boolean) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((itemId: GroceryItemId, checked: boolean) => setChecked(store, itemId, checked), [store]);
}

export function useDeleteGroceryItem(): (itemId: GroceryItemId) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((itemId: GroceryItemId) => deleteItem(store, itemId), [store]);
}

export function useSetGroceryItemsChecked(): (itemIds: readonly GroceryItemId[], checked: boolean) => void {
  const store = useQuenli<AppSchema>();
  return useCallback(
    (itemIds: readonly GroceryItemId[], checked: boolean) => {
      for (const id of itemIds) setChecked(store, id, checked);
    },
    [store],
  );
}

export function useDeleteGroceryItems(): (itemIds: readonly GroceryItemId[]) => void {
  const store = useQuenli<AppSchema>();
  return useCallback(
    (itemIds: readonly GroceryItemId[]) => {
      for (const id of itemIds) deleteItem(store, id);
    },
    [store],
  );
}

/** One recipe whose lines go to a list: id and title as they stand, perhaps not arrived yet. */
export type GroceryRecipe = { readonly recipeId: unknown; readonly recipeName: unknown };

/**
 * Raises the type library's "getOrThrow" unless every recipe's id and title are
 * text. Callers that add several recipes check them all before the first write,
 * so a recipe still arriving by sync leaves the list as it was.
 */
export function checkGroceryRecipes(recipes: readonly GroceryRecipe[]): void {
  for (const { recipeId, recipeName } of recipes) {
    Text.orThrow(recipeId);
    Text.orThrow(recipeName);
  }
}

export type GroceryLine = { readonly item: string };

export function addRecipeToGroceryList(
  store: AppStore,
  resolve: (name: string) => string,
  listId: string,
  recipeId: RecipeId | string,
  recipeName: string,
  lines: readonly GroceryLine[],
): void {
  if (!GroceryListId.is(listId)) throw new Error(invalidGroceryListIdMessage);
  checkGroceryRecipes([{ recipeId, recipeName }]);
  for (const line of lines) {
    const columns = recipeLineColumns(line.item, resolve);
    if (columns === null) continue;
    store.insert("groceryItems", { groceryListId: listId, ...columns, isChecked: 0, recipeId, recipeName });
  }
}

export function useAddRecipeToGroceryList(): (
  listId: string,
  recipeId: RecipeId | string,
  recipeName: string,
  lines: readonly GroceryLine[],
) => void {
  const store = useQuenli<AppSchema>();
  const resolve = useResolveAisle();
  return useCallback(
    (listId: string, recipeId: RecipeId | string, recipeName: string, lines: readonly GroceryLine[]) =>
      addRecipeToGroceryList(store, resolve, listId, recipeId, recipeName, lines),
    [store, resolve],
  );
}

export type GroceryRecipeWithLines = GroceryRecipe & { readonly lines: readonly GroceryLine[] };

/** Several recipes' lines in one batch, all or none: every recipe is checked before the first write. */
export function useAddRecipesToGroceryList(): (listId: string, recipes: readonly GroceryRecipeWithLines[]) => void {
  const store = useQuenli<AppSchema>();
  const resolve = useResolveAisle();
  return useCallback(
    (listId: string, recipes: readonly GroceryRecipeWithLines[]) => {
      if (!GroceryListId.is(listId)) throw new Error(invalidGroceryListIdMessage);
      checkGroceryRecipes(recipes);
      for (const recipe of recipes) {
        addRecipeToGroceryList(store, resolve, listId, recipe.recipeId as string, recipe.recipeName as string, recipe.lines);
      }
    },
    [store, resolve],
  );
}

async function clearItems(store: AppStore, listId: GroceryListId, checkedOnly: boolean): Promise<void> {
  const rows = await store.loadQuery(itemIdsQuery(store, listId, checkedOnly));
  for (const { id } of rows) deleteItem(store, id);
}

export function useClearGroceryList(): (listId: GroceryListId) => Promise<void> {
  const store = useQuenli<AppSchema>();
  return useCallback((listId: GroceryListId) => clearItems(store, listId, false), [store]);
}

export function useClearCheckedGroceryItems(): (listId: GroceryListId) => Promise<void> {
  const store = useQuenli<AppSchema>();
  return useCallback((listId: GroceryListId) => clearItems(store, listId, true), [store]);
}

// ---------------------------------------------------------------- merged lines

/** Files every source of the line under the aisle, and remembers it for the line's name. */
export function useChangeMergedItemAisle(): (line: MergedGroceryItem, aisle: string) => void {
  const store = useQuenli<AppSchema>();
  const saveMapping = useSaveIngredientMapping();
  return useCallback(
    (line: MergedGroceryItem, aisle: string) => {
      for (const source of line.sources) store.update("groceryItems", { id: source.id, aisle });
      saveMapping(line.displayName, aisle);
    },
    [store, saveMapping],
  );
}

/** Every source's text becomes `text`; the stored normal forms stay. */
export function useRenameMergedItem(): (line: MergedGroceryItem, text: string) => void {
  const store = useQuenli<AppSchema>();
  return useCallback(
    (line: MergedGroceryItem, text: string) => {
      for (const source of line.sources) store.update("groceryItems", { id: source.id, item: text });
    },
    [store],
  );
}
