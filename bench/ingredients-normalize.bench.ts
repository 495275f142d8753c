// Speed of the ingredient normal form and of grouping a grocery list by it.
// Prints "name: value unit" lines.
import { readFileSync } from "node:fs";
import { groupSimilarItems, normalizeIngredientName } from "../web/ingredients/normalize.ts";
import { mulberry32 } from "./random.ts";

const names = Object.keys(
  JSON.parse(
    readFileSync(new URL("../web/ingredients/normalize.golden.json", import.meta.url), "utf8"),
  ) as Record<string, string>,
).filter((name) => name.trim() !== "");

const PREFIXES = ["", "", "", "fresh ", "large ", "organic ", "2 ", "Chopped "];
const SUFFIXES = ["", "", "", ", chopped", ", to taste", " (optional)", ", peeled", "s"];

/** A grocery list as a user would build it: repeats, plurals and preparation notes. */
function groceryItems(count: number, seed: number): { item: string }[] {
  const random = mulberry32(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
  return Array.from({ length: count }, () => ({ item: pick(PREFIXES) + pick(names) + pick(SUFFIXES) }));
}

function timeMs(run: () => void, minMs = 300): number {
  run(); // warm up
  let rounds = 0;
  const start = performance.now();
  let elapsed = 0;
  do {
    run();
    rounds++;
    elapsed = performance.now() - start;
  } while (elapsed < minMs);
  return elapsed / rounds;
}

const sample = groceryItems(10_000, 1).map((entry) => entry.item);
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
