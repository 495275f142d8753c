// Speed of the ingredient normal form and of grouping a grocery list by it.
// Prints "name: value unit" lines.
import { groupSimilarItems } from "../web/ingredients/grouping.ts";
import { normalizeIngredientName } from "../web/ingredients/normalize.ts";
import { groceryItems, nameSample, timeMs } from "./ingredient-names.ts";

const sample = nameSample();
let sink = 0;
const normalizeMs = timeMs(() => {
  for (const name of sample) sink += normalizeIngredientName(name).length;
});
console.log(`normalizeIngredientName: ${Math.round((sample.length / normalizeMs) * 1000)} names/s`);

for (const count of [200, 1000]) {
  const list = groceryItems(count, count);
  const ms = timeMs(() => {
    sink += groupSimilarItems(list).size;
  });
  console.log(`groupSimilarItems ${count} items: ${ms.toFixed(2)} ms`);
}

if (sink < 0) console.log(sink);
