import { describe, expect, test } from "vitest";
import { asGroceryItemId } from "../../model/schema.ts";
import { countRows, groupByAisle, listEntries } from "./view-model.ts";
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

  test("the counts are of lines as shown, however many rows are merged behind one; a partly checked line counts as unchecked", () => {
    expect(countRows([line("Milk", "Dairy", [true, true, true]), line("Eggs", "Dairy", [false]), line("Salt", "Spices", [true, false])])).toEqual({
      totalItems: 3,
      checkedItems: 1,
    });
    expect(countRows([])).toEqual({ totalItems: 0, checkedItems: 0 });
  });
});

describe("list entries", () => {
  const groups = groupByAisle([line("Peas", "Frozen Foods", [true]), line("Apples", "Produce", [true]), line("Pears", "Produce"), line("Ice", "Frozen Foods")]);
  const shape = (closed: string[]) =>
    listEntries(groups, new Set(closed)).map((e) => (e.kind === "aisle" ? `${e.aisle} ${e.checked}/${e.count}${e.open ? "" : " closed"}` : `${e.line.displayName} ${e.index + 1} of ${e.count}`));

  test.each([
    ["every aisle open: each header before its lines, in the aisles' order", [], ["Produce 1/2", "Apples 1 of 2", "Pears 2 of 2", "Frozen Foods 1/2", "Peas 1 of 2", "Ice 2 of 2"]],
    ["a closed aisle keeps its header and counts without its lines", ["Produce"], ["Produce 1/2 closed", "Frozen Foods 1/2", "Peas 1 of 2", "Ice 2 of 2"]],
    ["a closed aisle that is not shown changes nothing", ["Dairy"], ["Produce 1/2", "Apples 1 of 2", "Pears 2 of 2", "Frozen Foods 1/2", "Peas 1 of 2", "Ice 2 of 2"]],
  ])("%s", (_case, closed, expected) => {
    expect(shape(closed)).toEqual(expected);
  });

  test("the lines are the merged lines themselves", () => {
    const entries = listEntries(groups, new Set());
    const apples = entries.find((e) => e.kind === "line" && e.line.displayName === "Apples");
    expect(apples?.kind === "line" && apples.line).toBe(groups.itemsByAisle.get("Produce")![0]);
  });
});
