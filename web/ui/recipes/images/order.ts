// Reordering a recipe's pictures: the sort orders a move writes, and the sort
// order of a picture added at the end.

export type Ordered<Id> = { readonly id: Id; readonly sortOrder: number | null };
export type SortOrderWrite<Id> = { readonly id: Id; readonly sortOrder: number };

// The store's order: a missing sort order first, equal ones by creation, which
// is the order of the list as shown.
const sortedIds = <Id>(items: readonly Ordered<Id>[]): Id[] =>
  items
    .map((item, position) => ({ item, position }))
    .sort((a, b) => (a.item.sortOrder ?? -Infinity) - (b.item.sortOrder ?? -Infinity) || a.position - b.position)
    .map(({ item }) => item.id);

/**
 * The writes that move the picture at `index` one place up (-1) or down (+1).
 * Two pictures swap their sort orders (a missing one counting as its position);
 * when that would not give the new order, as with two equal orders, every
 * picture gets its new position.
 */
export function planImageMove<Id>(images: readonly Ordered<Id>[], index: number, direction: -1 | 1): SortOrderWrite<Id>[] {
  const other = index + direction;
  const moving = images[index];
  const neighbour = images[other];
  if (moving === undefined || neighbour === undefined) return [];
  const swapped: SortOrderWrite<Id>[] = [
    { id: moving.id, sortOrder: neighbour.sortOrder ?? other },
    { id: neighbour.id, sortOrder: moving.sortOrder ?? index },
  ];
  const wanted = images.map((image) => image.id);
  [wanted[index], wanted[other]] = [wanted[other]!, wanted[index]!];
  const after = images.map((image) => swapped.find((write) => write.id === image.id) ?? image);
  const result = sortedIds(after);
  if (result.every((id, i) => id === wanted[i])) return swapped;
  return wanted.map((id, sortOrder) => ({ id, sortOrder }));
}

/** One more than the largest sort order shown, missing ones counting as 0. */
export const nextSortOrder = (images: readonly { readonly sortOrder: number | null }[]): number =>
  1 + Math.max(0, ...images.map((image) => image.sortOrder ?? 0));
