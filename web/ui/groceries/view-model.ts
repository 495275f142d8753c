// The groceries screen's view of one list: the merged lines by aisle, in the
// aisles' own order, the counts, the add field and the line operations.
import { useMemo, useState } from "react";
import { DEFAULT_AISLES, type GroceryItemId, type GroceryListId } from "../../model/schema.ts";
import {
  useAddGroceryItem,
  useChangeMergedItemAisle,
  useDeleteGroceryItems,
  useGroceryListHeader,
  useMergedGroceryItems,
  useRenameMergedItem,
  useSetGroceryItemsChecked,
} from "./grocery-data.ts";
import { toast } from "../foundation/toast.tsx";
import {
  addGroceryItemFailedMessage,
  invalidGroceryItemMessage,
  invalidGroceryListIdMessage,
  type GroceryListHeader,
  type MergedGroceryItem,
} from "./types.ts";

// What adding a typed item raises when the item is refused.
const ADD_ITEM_FAILURES: ReadonlySet<string> = new Set([invalidGroceryItemMessage, invalidGroceryListIdMessage, addGroceryItemFailedMessage]);

export const OTHER_AISLE = "Other";
const UNLISTED_AISLE_INDEX = 99;
const aisleIndex = new Map(DEFAULT_AISLES.map((aisle, i) => [aisle.name, i]));

export type AisleGroups = {
  readonly itemsByAisle: ReadonlyMap<string, readonly MergedGroceryItem[]>;
  readonly sortedAisles: readonly string[];
};

/** Lines by aisle, in line order; aisles by their place among the default ones, any other (and "Other") after them. */
export function groupByAisle(lines: readonly MergedGroceryItem[]): AisleGroups {
  const itemsByAisle = new Map<string, MergedGroceryItem[]>();
  for (const line of lines) {
    const aisle = line.aisle === "" ? OTHER_AISLE : line.aisle;
    const group = itemsByAisle.get(aisle);
    if (group === undefined) itemsByAisle.set(aisle, [line]);
    else group.push(line);
  }
  const rank = (aisle: string) => aisleIndex.get(aisle) ?? UNLISTED_AISLE_INDEX;
  // A stable sort: aisles of equal rank keep the order they first appeared in.
  const sortedAisles = [...itemsByAisle.keys()].sort((a, b) => rank(a) - rank(b));
  return { itemsByAisle, sortedAisles };
}

/** One entry of the shown list: an aisle's header, or one of its lines with its place in the aisle. */
export type GroceryListEntry =
  | { readonly kind: "aisle"; readonly aisle: string; readonly checked: number; readonly count: number; readonly open: boolean }
  | { readonly kind: "line"; readonly aisle: string; readonly line: MergedGroceryItem; readonly index: number; readonly count: number };

/**
 * The aisles as one flat list, each header followed by its lines unless the aisle
 * is closed, so a virtual list can mount only what is near the viewport. Lines
 * keep their objects: an unchanged line's row need not render again.
 */
export function listEntries({ itemsByAisle, sortedAisles }: AisleGroups, closed: ReadonlySet<string>): GroceryListEntry[] {
  const entries: GroceryListEntry[] = [];
  for (const aisle of sortedAisles) {
    const lines = itemsByAisle.get(aisle) ?? [];
    const open = !closed.has(aisle);
    const checked = lines.filter((line) => line.isChecked).length;
    entries.push({ kind: "aisle", aisle, checked, count: lines.length, open });
    if (open) lines.forEach((line, index) => entries.push({ kind: "line", aisle, line, index, count: lines.length }));
  }
  return entries;
}

/**
 * The lines as shown, and those checked (a partly checked line counts as not):
 * the header's "3 of 11 items checked" speaks of what the person sees, not of
 * the rows merged behind a line.
 */
export function countRows(lines: readonly MergedGroceryItem[]): { readonly totalItems: number; readonly checkedItems: number } {
  let checkedItems = 0;
  for (const line of lines) if (line.isChecked) checkedItems++;
  return { totalItems: lines.length, checkedItems };
}

export type GroceryListViewModel = AisleGroups & {
  /** The list's name and notes; its rows are read once, as merged lines. */
  readonly list: GroceryListHeader;
  readonly mergedItems: readonly MergedGroceryItem[];
  readonly newItem: string;
  readonly setNewItem: (text: string) => void;
  /** Null: typed items are filed automatically. */
  readonly selectedAisle: string | null;
  readonly setSelectedAisle: (aisle: string) => void;
  readonly handleAddItem: () => void;
  readonly handleChangeItemAisle: (line: MergedGroceryItem, aisle: string) => void;
  readonly handleRenameItem: (line: MergedGroceryItem, text: string) => void;
  readonly toggleMergedItem: (ids: readonly GroceryItemId[], checked: boolean) => void;
  readonly deleteMergedItem: (ids: readonly GroceryItemId[]) => void;
  readonly totalItems: number;
  readonly checkedItems: number;
};

export function useGroceryListViewModel(listId: GroceryListId): GroceryListViewModel {
  const list = useGroceryListHeader(listId);
  const mergedItems = useMergedGroceryItems(listId);
  const [newItem, setNewItem] = useState("");
  const [selectedAisle, setSelectedAisle] = useState<string | null>(null);
  const addItem = useAddGroceryItem(listId);
  const handleChangeItemAisle = useChangeMergedItemAisle();
  const handleRenameItem = useRenameMergedItem();
  const toggleMergedItem = useSetGroceryItemsChecked();
  const deleteMergedItem = useDeleteGroceryItems();
  const groups = useMemo(() => groupByAisle(mergedItems), [mergedItems]);
  const counts = useMemo(() => countRows(mergedItems), [mergedItems]);

  const handleAddItem = () => {
    const text = newItem.trim();
    if (text === "") return;
    // A refused item (an over-long text, a list the store turns down) raises
    // before anything is written: the user is told why, and the field keeps the text.
    try {
      addItem(text, null, selectedAisle);
    } catch (error) {
      const known = error instanceof Error && ADD_ITEM_FAILURES.has(error.message);
      toast.error(known ? error.message : addGroceryItemFailedMessage);
      return;
    }
    setNewItem("");
  };

  return {
    list,
    mergedItems,
    newItem,
    setNewItem,
    selectedAisle,
    setSelectedAisle,
    handleAddItem,
    handleChangeItemAisle,
    handleRenameItem,
    toggleMergedItem,
    deleteMergedItem,
    ...groups,
    ...counts,
  };
}
