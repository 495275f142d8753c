// The recipe picker's filter over 5,000 recipe summaries (12 lines from a
// vocabulary of 48 foods and 3 tags each) held in memory, as the picker runs it
// on each applied search, with "Quick Meals" on: the median of repeated runs of
// a few searches after the first run, which reads each summary's text once.
import type { RecipeSummary } from "../web/model/recipe-index.ts";
import { asRecipeId } from "../web/model/schema.ts";
import { pickRecipes } from "../web/ui/planning/recipe-picker-filter.ts";
import { sized } from "./quick.ts";

const foods = ["egg", "chicken", "rice", "tomato", "onion", "garlic", "flour", "butter", "milk", "basil", "lemon", "beans"].flatMap((food) =>
  ["", "fresh ", "dried ", "smoked "].map((kind) => `${kind}${food}`),
);
// A fixed pseudo-random sequence, so every run filters the same book.
let seed = 7;
const next = () => (seed = (seed * 48271) % 2147483647);
const summaries = new Map<ReturnType<typeof asRecipeId>, RecipeSummary>();
for (let r = 0; r < sized(5000, 100); r++) {
  const id = asRecipeId(`recipe${r}`);
  summaries.set(id, {
    id,
    title: `Recipe ${r} with ${foods[(r * 7) % foods.length]}`,
    rating: r % 11,
    totalTime: `${(r % 9) * 10} mins`,
    tags: [0, 1, 2].map((t) => `Tag ${(r + t) % 40}`),
    ingredients: Array.from({ length: 12 }, (_, i) => `${i + 1} cups of ${foods[next() % foods.length]}, Chopped`),
    images: [],
  });
}
const ids = [...summaries.keys()];
const summaryOf = (id: (typeof ids)[number]) => summaries.get(id);

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const searches = ["egg", "smoked chicken", "recipe 49", "tag 7", "basil"];
pickRecipes(ids, summaryOf, { text: "warm", tags: [], quick: [] });
const times: number[] = [];
for (let k = 0; k < sized(300, 3); k++) {
  const start = performance.now();
  pickRecipes(ids, summaryOf, { text: searches[k % searches.length]!, tags: [], quick: ["quick-meals"] });
  times.push(performance.now() - start);
}
console.log(`recipe picker search 5000 summaries: ${median(times).toFixed(2)} ms`);
