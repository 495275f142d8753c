import { describe, expect, test } from "vitest";
import { mappingsByName } from "../../model/ingredient-mappings.ts";
import { asGroceryItemId, asIngredientMappingId } from "../../model/schema.ts";
import { keepUnchangedLines, mergeGroceryItems, newMergeMemo, recipeLineColumns } from "./merge.ts";
import type { GroceryItemRow } from "./types.ts";

let next = 0;
/** A typed row unless the test says otherwise. */
const row = (values: Partial<GroceryItemRow> & { item: string }): GroceryItemRow => ({
  id: asGroceryItemId(`item-${String(next++).padStart(17, "0")}`),
  normalizedItem: null,
  quantity: null,
  unit: null,
  amount: null,
  aisle: null,
  isChecked: 0,
  recipeId: null,
  recipeName: null,
  ...values,
});

const noMappings = mappingsByName([]);
const resolveNothing = () => "Somewhere";

describe("recipe line columns", () => {
  test.each([
    ["quantity and unit", "2 cups flour", { item: "Flour", normalizedItem: "flour", quantity: "2 cup", unit: "cup", amount: "2" }],
    ["a quantity alone", "3 eggs", { item: "Eggs", quantity: "3", unit: null, amount: "3" }],
    ["a unit without a quantity", "a pinch of salt", { item: "Salt", quantity: null, unit: "pinch", amount: null }],
    ["a decimal written as it reads back", "0.1 cup milk", { quantity: "0.1 cup", amount: "0.1" }],
    ["a heading keeps its whole text and no quantity", "For the sauce:", { item: "For the sauce:", quantity: null, unit: null, amount: null }],
  ])("%s", (_rule, line, expected) => {
    expect(recipeLineColumns(line, resolveNothing)).toMatchObject({ ...expected, aisle: "Somewhere" });
  });

  test.each([
    ["an empty line", ""],
    ["a line over 1000 code units", `1 cup ${"x".repeat(1001)}`],
  ])("%s is skipped", (_rule, line) => {
    expect(recipeLineColumns(line, resolveNothing)).toBeNull();
  });
});

describe("merged view", () => {
  test("a recipe row and a typed row of one ingredient add up, whichever way their amounts are stored", () => {
    const lines = mergeGroceryItems(
      [row({ item: "Flour", amount: "2", unit: "cup", quantity: "2 cup", recipeName: "Bread" }), row({ item: "2 cups flour" })],
      noMappings,
    );
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatchObject({ normalizedItem: "flour", displayName: "Flour", totalQuantity: "4 cups" });
  });

  test("rows that disagree on the aisle show under the first one loaded; a line without one is resolved", () => {
    const lines = mergeGroceryItems(
      [row({ item: "corn", aisle: "Canned Veges" }), row({ item: "corn", aisle: "Produce" }), row({ item: "Onions" })],
      mappingsByName([{ id: asIngredientMappingId("m"), normalizedName: "onion", displayName: "Onions", aisle: "Deli" }]),
    );
    expect(lines.map((line) => [line.displayName, line.aisle])).toEqual([
      ["corn", "Canned Veges"],
      ["Onions", "Deli"],
    ]);
  });

  test.each([
    ["the most frequent text wins", ["tomato", "Tomatoes", "Tomatoes"], "Tomatoes"],
    ["on a tie, the first text wins", ["Tomatoes", "tomato", "tomato", "Tomatoes"], "Tomatoes"],
  ])("display name: %s", (_rule, items, expected) => {
    const lines = mergeGroceryItems(
      items.map((item) => row({ item })),
      noMappings,
    );
    expect(lines.map((line) => line.displayName)).toEqual([expected]);
  });

  test("lines sort by aisle, then name, as the locale sorts (not by code points)", () => {
    const lines = mergeGroceryItems(
      [
        row({ item: "Milk", aisle: "Dairy" }),
        row({ item: "Zucchini", aisle: "produce" }),
        row({ item: "éclairs", aisle: "bakery" }),
        row({ item: "Bagels", aisle: "bakery" }),
        row({ item: "apples", aisle: "produce" }),
      ],
      noMappings,
    );
    expect(lines.map((line) => `${line.aisle}: ${line.displayName}`)).toEqual([
      "bakery: Bagels",
      "bakery: éclairs",
      "Dairy: Milk",
      "produce: apples",
      "produce: Zucchini",
    ]);
  });

  test("a line is checked only when every source is, and keeps its sources in load order", () => {
    const [a, b] = [row({ item: "milk", isChecked: 1, recipeName: "Pancakes", quantity: "1 cup" }), row({ item: "Milk" })];
    const [line] = mergeGroceryItems([a!, b!], noMappings);
    expect(line).toMatchObject({
      isChecked: false,
      sources: [
        { id: a!.id, recipeId: null, recipeName: "Pancakes", quantity: "1 cup" },
        { id: b!.id, recipeId: null, recipeName: null, quantity: null },
      ],
    });
    expect(mergeGroceryItems([{ ...b!, isChecked: 1 }], noMappings)[0]!.isChecked).toBe(true);
  });

  // A recipe's row stores its amount as a number and a unit, joined plainly in its
  // quantity text ("3 clove"); the breakdown shows it as every amount is shown.
  test.each([
    ["a plural amount takes the plural unit", "3", "clove", "3 cloves"],
    ["one takes the singular", "1", "clove", "1 clove"],
    ["a half is a fraction and singular", "0.5", "cup", "½ cup"],
    ["two cups", "2", "cup", "2 cups"],
    ["a whole and a half", "1.5", "cup", "1½ cups"],
    ["a third stored as a long decimal", "0.3333333333333333", "cup", "⅓ cup"],
    ["a unit without a plural form", "3", "tbsp", "3 tbsp"],
    ["a metric amount in its steps", "1070.4", "g", "1070 g"],
    ["a count without a unit", "2", null, "2"],
    ["an amount that is no number keeps the stored text", "lots", "cup", "lots cup"],
  ])("source breakdown: %s", (_rule, amount, unit, shown) => {
    const stored = unit === null ? amount : `${amount} ${unit}`;
    const recipes = ["Chickpea curry", "Lamb souvlaki"].map((recipeName) => row({ item: "garlic", amount, unit, quantity: stored, recipeId: recipeName, recipeName }));
    const [line] = mergeGroceryItems(recipes, noMappings);
    expect(line!.sources.map((source) => source.quantity)).toEqual([shown, shown]);
  });

  test("a typed row's breakdown keeps its own quantity text, and a row without one shows none", () => {
    const [line] = mergeGroceryItems(
      [row({ item: "Basil", quantity: "a handful" }), row({ item: "basil", unit: "pinch", recipeName: "Pesto" }), row({ item: "Basil" })],
      noMappings,
    );
    expect(line!.sources.map((source) => source.quantity)).toEqual(["a handful", null, null]);
  });

  test.each([
    ["a typed amount beside a recipe's", [{ item: "2 lemons" }, { item: "Lemons", amount: "3" }], ["Lemons", "5"]],
    ["a typed amount after a recipe's", [{ item: "Lemons", amount: "3" }, { item: "2 lemons" }, { item: "2 lemons" }], ["Lemons", "7"]],
    ["two typed amounts", [{ item: "2 lemons" }, { item: "3 lemons" }], ["Lemons", "5"]],
    ["one typed amount alone says it once, as typed", [{ item: "2 lemons" }], ["2 lemons", ""]],
    ["a typed text without an amount names the line as before", [{ item: "lemons" }, { item: "Lemons", amount: "3" }], ["lemons", "3"]],
    ["a plain name joined to a variety shows the variety", [{ item: "Onions" }, { item: "onion" }, { item: "Red onion", amount: "1" }], ["Red onion", "1"]],
  ])("no amount said twice: %s", (_rule, rows, [name, total]) => {
    const lines = mergeGroceryItems(
      rows.map((values) => row(values)),
      noMappings,
    );
    expect(lines.map((line) => [line.displayName, line.totalQuantity])).toEqual([[name, total]]);
  });

  test("amounts that cannot be added up are listed; an amount that is no number counts as none", () => {
    const lines = mergeGroceryItems(
      [row({ item: "Ginger", amount: "1", unit: "inch" }), row({ item: "Ginger", amount: "2", unit: "piece" }), row({ item: "Basil", amount: "lots" })],
      noMappings,
    );
    expect(Object.fromEntries(lines.map((line) => [line.displayName, line.totalQuantity]))).toEqual({ Ginger: "1 inch + 2 pieces", Basil: "" });
  });
});

describe("merged view of two recipes sent to one list", () => {
  // The rows as adding the recipes' lines stores them.
  const fromRecipe = (recipeName: string, line: string) => {
    const columns = recipeLineColumns(line, resolveNothing)!;
    return row({ ...columns, recipeId: `recipe-${recipeName}`, recipeName });
  };
  const lines = mergeGroceryItems(
    [
      fromRecipe("Stew", "175 g butter"),
      fromRecipe("Stew", "6 cloves garlic, minced"),
      fromRecipe("Stew", "500 g ground beef"),
      fromRecipe("Stew", "1 cup beef stock"),
      fromRecipe("Stew", "4 tomatoes"),
      fromRecipe("Stew", "2 eggs"),
      fromRecipe("Pie", "3 tbsp butter, melted"),
      fromRecipe("Pie", "2 tbsp unsalted butter"),
      fromRecipe("Pie", "1 head garlic"),
      fromRecipe("Pie", "2 cans crushed tomatoes"),
      fromRecipe("Pie", "1 whole chicken"),
      fromRecipe("Pie", "2 lb chicken thighs"),
      fromRecipe("Pie", "2 egg yolks"),
      row({ item: "2 lemons" }),
    ],
    noMappings,
  );
  const shown = Object.fromEntries(lines.map((line) => [line.displayName, line.totalQuantity]));

  test("like items merge and add up per kind; different products stay apart", () => {
    expect(shown).toEqual({
      Butter: "175 g + 5 tbsp",
      Garlic: "6 cloves + 1 head",
      "Ground beef": "500 g",
      "Beef stock": "1 cup",
      Tomatoes: "4",
      "Crushed tomatoes": "2 cans",
      "Whole chicken": "1",
      "Chicken thighs": "2 lb",
      Eggs: "2",
      "Egg yolks": "2",
      "2 lemons": "",
    });
  });

  test("every line has a key of its own", () => {
    const keys = lines.map((line) => line.normalizedItem);
    expect(new Set(keys).size).toBe(keys.length);
  });
});

describe("recomputed lines", () => {
  test("a line that did not change keeps its object; a changed one is new", () => {
    const rows = [row({ item: "Milk", amount: "1", unit: "cup" }), row({ item: "Eggs" })];
    const before = mergeGroceryItems(rows, noMappings);
    const after = keepUnchangedLines(before, mergeGroceryItems([rows[0]!, { ...rows[1]!, isChecked: 1 }], noMappings));
    const byName = (lines: readonly { displayName: string }[], name: string) => lines.find((l) => l.displayName === name);
    expect(byName(after, "Milk")).toBe(byName(before, "Milk"));
    expect(byName(after, "Eggs")).not.toBe(byName(before, "Eggs"));
    expect(byName(after, "Eggs")).toMatchObject({ isChecked: true });
  });
});

describe("a merge that starts from the list's last one", () => {
  const recipe = (recipeName: string, ...lines: string[]) =>
    lines.map((line) => row({ ...recipeLineColumns(line, () => "")!, aisle: null, recipeId: `recipe-${recipeName}`, recipeName }));
  // The query's order: aisle, then item, then age (the rows' ids grow with age here).
  const loaded = (rows: readonly GroceryItemRow[]) =>
    [...rows].sort((a, b) => (a.aisle ?? "").localeCompare(b.aisle ?? "") || (a.item < b.item ? -1 : a.item > b.item ? 1 : a.id < b.id ? -1 : 1));
  const week = [
    ...recipe("Curry", "3 cloves garlic", "1 onion", "400 ml coconut milk", "1 tsp cumin"),
    ...recipe("Soup", "2 cloves garlic", "1 cup milk", "2 carrots"),
    row({ item: "2 lemons" }),
    row({ item: "Onions", isChecked: 1 }),
  ];
  const copied = (rows: readonly GroceryItemRow[]) => rows.map((r) => ({ ...r }));
  const aisles = mappingsByName([{ id: asIngredientMappingId("m"), normalizedName: "lemon", displayName: "Lemons", aisle: "Deli" }]);

  test.each<[string, readonly GroceryItemRow[], (rows: readonly GroceryItemRow[]) => GroceryItemRow[], typeof noMappings?]>([
    ["a recipe whose lines join lines and open new ones", week, (rows) => [...rows, ...recipe("Pie", "1 head garlic", "2 cups milk", "1 red onion", "butter")]],
    ["a row that names a variety renames its line", week, (rows) => [...rows, row({ item: "Red onion", amount: "1" })]],
    ["the same recipe sent twice", week, (rows) => [...rows, ...recipe("Soup", "2 cloves garlic", "1 cup milk", "2 carrots")]],
    ["a row checked", week, (rows) => rows.map((r) => (r.item === "Carrots" ? { ...r, isChecked: 1 as const } : r))],
    ["a row renamed into another line", week, (rows) => rows.map((r) => (r.item === "2 lemons" ? { ...r, item: "garlic" } : r))],
    ["a row deleted", week, (rows) => rows.filter((r) => r.item !== "Milk")],
    ["an amount changed in place", week, (rows) => rows.map((r) => (r.item === "Coconut milk" ? { ...r, amount: "800", quantity: "800 ml" } : r))],
    ["every row a new object, nothing changed", week, copied],
    ["the remembered aisles changed", week, copied, aisles],
  ])("gives the lines of a merge from scratch: %s", (_rule, before, change, mappingsAfter = noMappings) => {
    const memo = newMergeMemo();
    const first = mergeGroceryItems(loaded(before), noMappings, memo);
    const after = loaded(change(before));
    const again = mergeGroceryItems(after, mappingsAfter, memo);
    expect(again).toEqual(mergeGroceryItems(after, mappingsAfter));
    // Lines whose rows read the same are the very objects of the merge before, unless the aisles changed.
    const kept = again.filter((line) => first.includes(line)).map((line) => line.displayName);
    const untouched = first.filter((line) => again.some((other) => JSON.stringify(other) === JSON.stringify(line))).map((line) => line.displayName);
    expect(kept).toEqual(mappingsAfter === noMappings ? untouched : []);
  });
});
