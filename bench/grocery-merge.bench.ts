// Speed of the grocery merged view: 500 rows of 300 different names, as a list
// filled from several recipes and typed items, beside parsing the 500 texts the
// view parses. Prints "name: value unit" lines.
import { categorizeIngredient } from "../web/ingredients/aisles.ts";
import { parseIngredient } from "../web/ingredients/parse.ts";
import { mappingsByName } from "../web/model/ingredient-mappings.ts";
import { asGroceryItemId } from "../web/model/schema.ts";
import { mergeGroceryItems } from "../web/ui/groceries/merge.ts";
import type { GroceryItemRow } from "../web/ui/groceries/types.ts";
import { groceryItems } from "./ingredient-names.ts";
import { mulberry32 } from "./random.ts";

const ROWS = 500;
const NAMES = 300;
const UNITS = [null, null, "cup", "tbsp", "tsp", "g", "ml", "piece", "can", "lb"];

const random = mulberry32(7);
const names = [...new Set(groceryItems(5000, 3).map((entry) => entry.item))].slice(0, NAMES);
const rows: GroceryItemRow[] = Array.from({ length: ROWS }, (_, i) => {
  // Every name once, then repeats as a second recipe or a typed item brings them again.
  const item = names[i < NAMES ? i : Math.floor(random() * NAMES)]!;
  const fromRecipe = random() < 0.75;
  const unit = fromRecipe ? UNITS[Math.floor(random() * UNITS.length)]! : null;
  const amount = fromRecipe ? String(1 + Math.floor(random() * 8) / 2) : null;
  return {
    id: asGroceryItemId(`row${i}`),
    item,
    normalizedItem: null,
    quantity: amount === null ? null : unit === null ? amount : `${amount} ${unit}`,
    unit,
    amount,
    aisle: categorizeIngredient(item),
    isChecked: random() < 0.3 ? 1 : 0,
    recipeId: fromRecipe ? `recipe${i % 12}` : null,
    recipeName: fromRecipe ? `Recipe ${i % 12}` : null,
  };
});
// The query's order: aisle, then item, in binary order.
const binary = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
rows.sort((a, b) => binary(a.aisle!, b.aisle!) || binary(a.item, b.item));
// The very texts the view parses.
const texts = rows.map((row) => (row.amount === null ? row.item : `${row.amount}${row.unit === null ? "" : ` ${row.unit}`} ${row.item}`));
const mappings = mappingsByName([]);

let sink = 0;
const passMs = (run: () => number): number => {
  const start = performance.now();
  sink += run();
  return performance.now() - start;
};
const runs = {
  merge: () => mergeGroceryItems(rows, mappings).length,
  parse: () => texts.reduce((n, text) => n + parseIngredient(text).name.length, 0),
};
// Passes alternate and each keeps its fastest, so both are measured equally warm.
const fastest = { merge: Infinity, parse: Infinity };
const start = performance.now();
for (let pass = 0; pass < 40 || performance.now() - start < 2000; pass++) {
  fastest.merge = Math.min(fastest.merge, passMs(runs.merge));
  fastest.parse = Math.min(fastest.parse, passMs(runs.parse));
}
const lines = mergeGroceryItems(rows, mappings).length;
console.log(`grocery merged view ${ROWS} rows ${NAMES} names: ${fastest.merge.toFixed(2)} ms`);
console.log(`grocery merged view ${ROWS} rows: parseIngredient of its texts: ${fastest.parse.toFixed(2)} ms`);
console.log(`grocery merged view ${ROWS} rows vs parseIngredient: ${(fastest.merge / fastest.parse).toFixed(3)} ratio`);
console.log(`grocery merged view ${ROWS} rows ${NAMES} names: ${lines} lines`);
if (sink < 0) console.log(sink);
