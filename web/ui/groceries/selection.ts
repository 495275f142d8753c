// Which list the groceries screen shows: the chosen one while it is live, else
// the newest live list that was not just deleted here.
import { startTransition, useState } from "react";
import type { GroceryListId } from "../../model/schema.ts";
import type { GroceryListSummary } from "./types.ts";

export function resolveSelection(
  selectedId: GroceryListId | null,
  lists: readonly GroceryListSummary[],
  deleted: ReadonlySet<string>,
): GroceryListId | null {
  if (selectedId !== null && lists.some((list) => list.id === selectedId)) return selectedId;
  return lists.find((list) => !deleted.has(list.id))?.id ?? null;
}

export type GroceryListSelection = {
  readonly selectedId: GroceryListId | null;
  readonly select: (listId: GroceryListId) => void;
  /** Call when this screen deletes a list: it is never selected again, even before its row goes. */
  readonly deleted: (listId: GroceryListId) => void;
};

export function useGroceryListSelection(lists: readonly GroceryListSummary[]): GroceryListSelection {
  const [selectedId, setSelectedId] = useState<GroceryListId | null>(null);
  // Deleted here and still among the lists (the delete's patch has not arrived).
  const [deletedIds, setDeletedIds] = useState<ReadonlySet<string>>(() => new Set());

  const live = [...deletedIds].filter((id) => lists.some((list) => list.id === id));
  if (live.length !== deletedIds.size) setDeletedIds(new Set(live));
  // Settled while rendering, so no child ever renders with a list that is gone.
  const resolved = resolveSelection(selectedId, lists, deletedIds);
  if (resolved !== selectedId) setSelectedId(resolved);

  return {
    selectedId: resolved,
    // A transition: the list shown stays until the chosen one can be drawn.
    select: (listId) => startTransition(() => setSelectedId(listId)),
    deleted: (listId) => {
      setDeletedIds((ids) => new Set([...ids, listId]));
      setSelectedId((current) => (current === listId ? null : current));
    },
  };
}
