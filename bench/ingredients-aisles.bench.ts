// Speed of the aisle categoriser and of resolving aisles with remembered ones,
// each beside the normal form it builds on, on the normal-form benchmark's names.
// Prints "name: value unit" lines.
import { categorizeIngredient } from "../web/ingredients/aisles.ts";
import { normalizeIngredientName } from "../web/ingredients/normalize.ts";
import { resolveAisle, type IngredientMapping } from "../web/model/ingredient-mappings.ts";
import { asIngredientMappingId } from "../web/model/schema.ts";
import { nameSample } from "./ingredient-names.ts";
import { sized } from "./quick.ts";

const sample = nameSample();
let sink = 0;
/** Milliseconds of one pass over the sample. */
const passMs = (each: (name: string) => string): number => {
  const start = performance.now();
  for (const name of sample) sink += each(name).length;
  return performance.now() - start;
};

// The first 1000 normal forms of the list, remembered as a user's choices.
const remembered = new Map<string, IngredientMapping>();
for (const name of sample) {
  const normalizedName = normalizeIngredientName(name);
  if (normalizedName === "" || remembered.has(normalizedName) || remembered.size === 1000) continue;
  remembered.set(normalizedName, { id: asIngredientMappingId(`m${remembered.size}`), normalizedName, displayName: name, aisle: "Snacks" });
}

// Passes alternate and each function keeps its fastest, so the ratios compare
// equally warmed code and a busy machine's pauses fall on no one in particular.
const functions = {
  normalize: normalizeIngredientName,
  categorize: categorizeIngredient,
  resolve: (name: string) => resolveAisle(remembered, name),
};
const fastest = { normalize: Infinity, categorize: Infinity, resolve: Infinity };
const start = performance.now();
for (let pass = 0; pass < sized(60, 2) || performance.now() - start < sized(2000, 0); pass++) {
  for (const key of Object.keys(functions) as (keyof typeof functions)[]) {
    fastest[key] = Math.min(fastest[key], passMs(functions[key]));
  }
}
const [normalize, categorize, resolve] = [fastest.normalize, fastest.categorize, fastest.resolve].map(
  (ms) => (sample.length / ms) * 1000,
) as [number, number, number];
console.log(`categorizeIngredient: ${Math.round(categorize)} names/s`);
console.log(`categorizeIngredient vs normalizeIngredientName: ${(categorize / normalize).toFixed(3)} ratio`);
console.log(`resolveAisle with ${remembered.size} remembered: ${Math.round(resolve)} names/s`);
console.log(`resolveAisle with ${remembered.size} remembered vs normalizeIngredientName: ${(resolve / normalize).toFixed(3)} ratio`);

if (sink < 0) console.log(sink);
