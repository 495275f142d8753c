// What the grocery hooks give the screens, and the texts their operations raise.
import type { DateIso, SqliteBoolean } from "../../store/core/index.ts";
import type { GroceryItemId, GroceryListId } from "../../model/schema.ts";

export const DEFAULT_GROCERY_LIST_NAME = "Groceries";

export const invalidGroceryListNameMessage = "Invalid grocery list name";
export const createGroceryListFailedMessage = "Failed to create grocery list";
export const invalidGroceryItemMessage = "Invalid grocery item";
export const invalidGroceryListIdMessage = "Invalid grocery list ID";
export const addGroceryItemFailedMessage = "Failed to add grocery item";
export const groceryListNotFoundMessage = (id: string): string => `Grocery list not found: ${id}`;

export type GroceryListSummary = {
  readonly id: GroceryListId;
  readonly name: string;
  readonly notes: string | null;
  readonly createdAt: DateIso;
};

export type GroceryListItem = {
  readonly id: GroceryItemId;
  readonly item: string;
  readonly quantity?: string;
  readonly aisle?: string;
  readonly isChecked: boolean;
  readonly recipeId?: string;
};

/** A list's own columns, as a screen names it. */
export type GroceryListHeader = {
  readonly id: GroceryListId;
  readonly name: string;
  readonly notes: string | null;
};

export type GroceryListWithItems = GroceryListHeader & {
  /** By aisle, then item, in the database's binary order; rows without an aisle first. */
  readonly items: readonly GroceryListItem[];
};

export type GroceryItemSource = {
  readonly id: GroceryItemId;
  readonly recipeId: string | null;
  readonly recipeName: string | null;
  /** The row's amount as shown ("3 cloves"); a typed row's quantity text; null without one. */
  readonly quantity: string | null;
};

/** Like rows of one list folded into one line; every action on it acts on all its sources. */
export type MergedGroceryItem = {
  readonly normalizedItem: string;
  readonly displayName: string;
  readonly aisle: string;
  /** The combined quantity as shown; empty when none is known. */
  readonly totalQuantity: string;
  readonly isChecked: boolean;
  readonly sources: readonly GroceryItemSource[];
};

/** One live `groceryItems` row as the merged view loads it. */
export type GroceryItemRow = {
  readonly id: GroceryItemId;
  readonly item: string;
  readonly normalizedItem: string | null;
  readonly quantity: string | null;
  readonly unit: string | null;
  readonly amount: string | null;
  readonly aisle: string | null;
  readonly isChecked: SqliteBoolean | null;
  readonly recipeId: string | null;
  readonly recipeName: string | null;
};

/** The columns a change of one item may touch. */
export type GroceryItemChanges = {
  readonly item?: string;
  readonly quantity?: string | null;
  readonly aisle?: string | null;
  readonly recipeId?: string | null;
  readonly isChecked?: boolean;
};
