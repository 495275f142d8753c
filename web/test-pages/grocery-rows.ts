// Test builds only: a grocery list of `rows` rows in `lines` merged lines, as
// several recipes and typed items fill one, for benchmarks.
import golden from "../ingredients/normalize.golden.json";
import { groupSimilarItems } from "../ingredients/index.ts";
import type { GroceryListId } from "../model/schema.ts";
import type { AppStore } from "../model/store-setup.ts";
import { categorizeIngredient } from "../ingredients/aisles.ts";
import { recipeLineColumns } from "../ui/groceries/merge.ts";

const SYLLABLES = ["ka", "lo", "mi", "tu", "ren", "sa", "vo", "pi", "dex", "ru", "qua", "zem"];

/** `count` names no two of which merge: one of each group of the normal-form names, then made-up words. */
export function distinctGroceryNames(count: number): string[] {
  // Each name is kept only when it opens a group of its own beside those kept:
  // the first names of a grouping may still merge on their own ("onion" and
  // "yellow onion", once the "red onion" that took the onion group is left out).
  const names: string[] = [];
  const opensGroup = (name: string) => groupSimilarItems([...names, name].map((item) => ({ item }))).size > names.length;
  for (const name of Object.keys(golden)) {
    if (names.length >= count) break;
    if (name.trim() !== "" && opensGroup(name)) names.push(name);
  }
  let seed = 1;
  const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  while (names.length < count) {
    const word = Array.from({ length: 4 }, () => SYLLABLES[Math.floor(random() * SYLLABLES.length)]).join("");
    if (opensGroup(word)) names.push(word);
  }
  return names;
}

/** Writes the rows in one mutation and resolves once the worker has them. */
export function seedGroceryRows(store: AppStore, listId: GroceryListId, rows: number, lines: number): Promise<void> {
  const names = distinctGroceryNames(lines);
  return new Promise<void>((resolve) => {
    for (let i = 0; i < rows; i++) {
      const name = names[i % lines]!;
      const columns = recipeLineColumns(`${1 + (i % 3)} cups ${name}`, categorizeIngredient)!;
      store.insert(
        "groceryItems",
        { groceryListId: listId, ...columns, isChecked: 0, recipeId: null, recipeName: `Recipe ${i % 7}` },
        i === rows - 1 ? { onComplete: resolve } : {},
      );
    }
  });
}
