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
 * The sort order between the pictures that will be the moving one's neighbours
 * (null: none on that side), or null when there is no number strictly between.
 */
function orderBetween(below: Ordered<unknown> | undefined, above: Ordered<unknown> | undefined): number | null {
  if (below?.sortOrder === null || above?.sortOrder === null) return null;
  const [low, high] = [below?.sortOrder, above?.sortOrder];
  const between = low === undefined ? high! - 1 : high === undefined ? low + 1 : (low + high) / 2;
  return (low === undefined || low < between) && (high === undefined || between < high) && Number.isFinite(between) ? between : null;
}

/**
 * The writes that move the picture at `index` one place up (-1) or down (+1).
 * The moving picture alone takes a sort order between its new neighbours', so
 * a move made on another device meanwhile is not undone. Where there is none
 * (a missing or equal order beside it), two pictures swap their sort orders (a
 * missing one counting as its position); when that would not give the new
 * order either, every picture gets its new position.
 */
export function planImageMove<Id>(images: readonly Ordered<Id>[], index: number, direction: -1 | 1): SortOrderWrite<Id>[] {
  const other = index + direction;
  const moving = images[index];
  const neighbour = images[other];
  if (moving === undefined || neighbour === undefined) return [];
  const alone = direction < 0 ? orderBetween(images[other - 1], neighbour) : orderBetween(neighbour, images[other + 1]);
  if (alone !== null) return [{ id: moving.id, sortOrder: alone }];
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
