import { describe, expect, test } from "vitest";
import { asGroceryItemId } from "../../model/schema.ts";
import { countRows, groupByAisle } from "./view-model.ts";
import type { MergedGroceryItem } from "./types.ts";

const line = (displayName: string, aisle: string, checked: readonly boolean[] = [false]): MergedGroceryItem => ({
  normalizedItem: displayName.toLowerCase(),
  displayName,
  aisle,
  totalQuantity: "",
  isChecked: checked.every(Boolean),
  sources: checked.map((_, i) => ({ id: asGroceryItemId(`${displayName}-${i}`), recipeId: null, recipeName: null, quantity: null })),
});

describe("aisle groups", () => {
  test("default aisles by their index, others after Miscellaneous in the order they appear, empty ones as Other", () => {
    const { sortedAisles, itemsByAisle } = groupByAisle([
      line("Beer", "Aisle 51"),
      line("Peas", "Frozen Foods"),
      line("Thing", ""),
      line("Bags", "Miscellaneous"),
      line("Apples", "Produce"),
      line("Pears", "Produce"),
      line("Bolts", "Hardware"),
    ]);
    expect(sortedAisles).toEqual(["Produce", "Frozen Foods", "Miscellaneous", "Aisle 51", "Other", "Hardware"]);
    expect(itemsByAisle.get("Produce")!.map((l) => l.displayName)).toEqual(["Apples", "Pears"]);
    expect(itemsByAisle.get("Other")!.map((l) => l.displayName)).toEqual(["Thing"]);
  });

  test("the counts are of rows; a partly checked line's rows count as unchecked", () => {
    expect(countRows([line("Milk", "Dairy", [true, true, true]), line("Eggs", "Dairy", [false]), line("Salt", "Spices", [true, false])])).toEqual({
      totalItems: 6,
      checkedItems: 3,
    });
    expect(countRows([])).toEqual({ totalItems: 0, checkedItems: 0 });
  });
});
