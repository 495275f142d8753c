// Speed of the grocery merged view: 500 rows of 300 different names, as a list
// filled from several recipes and typed items, merged again after the user
// renamed one row, beside parsing the 500 texts the view parses. Prints
// "name: value unit" lines.
import { categorizeIngredient } from "../web/ingredients/aisles.ts";
import { parseIngredient } from "../web/ingredients/parse.ts";
import { mappingsByName } from "../web/model/ingredient-mappings.ts";
import { asGroceryItemId } from "../web/model/schema.ts";
import { mergeGroceryItems } from "../web/ui/groceries/merge.ts";
import type { GroceryItemRow } from "../web/ui/groceries/types.ts";
import { groceryItems } from "./ingredient-names.ts";
import { mulberry32 } from "./random.ts";
import { sized } from "./quick.ts";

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
const queryOrder = (a: GroceryItemRow, b: GroceryItemRow) => binary(a.aisle!, b.aisle!) || binary(a.item, b.item);
rows.sort(queryOrder);
// The very texts the view parses.
const texts = rows.map((row) => (row.amount === null ? row.item : `${row.amount}${row.unit === null ? "" : ` ${row.unit}`} ${row.item}`));
const mappings = mappingsByName([]);

// A word no pass has used before, made of letters only, as a brand typed after a name.
const freshWord = (n: number): string => {
  let word = "";
  for (let rest = n + 26 * 27; rest > 0; rest = Math.floor(rest / 26)) word += String.fromCharCode(97 + (rest % 26));
  return word;
};
// The rows as the query gives them after the user renamed one of them (a random
// one each pass) to a text never met before: that text is parsed and normalised
// afresh, and the grouping is worked out again from the first row whose text
// differs from the last merge's. The row renamed in the pass before has its own
// text again, so the list keeps its 300 names.
const renameRandom = mulberry32(11);
const afterRename = (pass: number): GroceryItemRow[] => {
  const at = Math.floor(renameRandom() * ROWS);
  return rows.map((row, i) => (i === at ? { ...row, item: `${row.item} ${freshWord(pass)}` } : row)).sort(queryOrder);
};

let sink = 0;
const passMs = (run: () => number): number => {
  const start = performance.now();
  sink += run();
  return performance.now() - start;
};
const median = (values: readonly number[]): number => {
  const sorted = values.toSorted((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
};
// Passes alternate, so the three are measured equally warm; each pass's rename
// lands elsewhere in the list, so the middle pass is reported, not the fastest.
const times = { renamed: [] as number[], parse: [] as number[], unchanged: [] as number[] };
const start = performance.now();
for (let pass = 0; pass < sized(40, 2) || performance.now() - start < sized(2000, 0); pass++) {
  const renamed = afterRename(pass);
  times.renamed.push(passMs(() => mergeGroceryItems(renamed, mappings).length));
  times.parse.push(passMs(() => texts.reduce((n, text) => n + parseIngredient(text).name.length, 0)));
  // The same rows read again with nothing changed: every text and the grouping are known.
  times.unchanged.push(passMs(() => mergeGroceryItems(renamed, mappings).length));
}
const merged = median(times.renamed);
const parsed = median(times.parse);
const lines = mergeGroceryItems(rows, mappings).length;
console.log(`grocery merged view ${ROWS} rows ${NAMES} names: ${merged.toFixed(2)} ms`);
console.log(`grocery merged view ${ROWS} rows: parseIngredient of its texts: ${parsed.toFixed(2)} ms`);
console.log(`grocery merged view ${ROWS} rows vs parseIngredient: ${(merged / parsed).toFixed(3)} ratio`);
console.log(`grocery merged view ${ROWS} rows ${NAMES} names unchanged: ${median(times.unchanged).toFixed(2)} ms`);
console.log(`grocery merged view ${ROWS} rows ${NAMES} names: ${lines} lines`);
console.log(`grocery merged view ${ROWS} rows: ${times.renamed.length} passes`);
if (sink < 0) console.log(sink);
