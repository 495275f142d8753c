// Speed of cooking mode's step text logic: timer detection over typical step
// lines, ingredient mentions in 20-word steps against 15 ingredient lines, and
// timer detection on one 50,000-digit line. Prints "name: value unit" lines.
import { parseIngredient } from "../web/ingredients/parse";
import { detectIngredientMentions, detectTimers } from "../web/ui/cooking/index";
import type { IngredientEntry } from "../web/ui/cooking/index";
import { mulberry32 } from "./random";
import { sized } from "./quick.ts";

const random = mulberry32(26);
const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;

const TIME_PHRASES = ["10 minutes", "1 hour and 30 minutes", "5 to 7 minutes", "45 seconds", "2 hours", "1h30m", "20 mins", "3 min"];
const FILLER = [
  "stir", "the", "mixture", "until", "golden", "and", "fragrant", "then", "cover", "with", "a", "lid", "reduce",
  "heat", "to", "low", "season", "well", "set", "aside", "for", "about", "serve", "warm", "gently", "fold", "in",
];
const INGREDIENT_LINES = [
  "2 tbsp olive oil", "1 large yellow onion, diced", "3 cloves garlic, minced", "500 g chicken thighs",
  "2 cups chicken stock", "1 can diced tomatoes", "1 tsp smoked paprika", "1/2 tsp ground cumin", "Salt, to taste",
  "Black pepper", "1 red bell pepper, sliced", "200 g basmati rice", "2 tbsp fresh parsley, chopped",
  "1 lemon, juiced", "50 g unsalted butter",
];
const MENTIONED = ["olive oil", "onion", "garlic", "chicken thighs", "stock", "tomatoes", "paprika", "cumin", "salt", "pepper", "rice", "parsley", "lemon", "butter", "thighs"];

function words(count: number, extra: () => string): string {
  return Array.from({ length: count }, () => (random() < 0.25 ? extra() : pick(FILLER))).join(" ");
}

function perSecond(items: readonly string[], run: (item: string) => unknown, minMs = sized(500, 5)): number {
  for (const item of items) run(item); // warm up
  let done = 0;
  const start = performance.now();
  let elapsed = 0;
  do {
    for (const item of items) run(item);
    done += items.length;
    elapsed = performance.now() - start;
  } while (elapsed < minMs);
  return done / (elapsed / 1000);
}

const stepLines = Array.from({ length: sized(2000, 50) }, () => words(12, () => pick(TIME_PHRASES)));
console.log(`method-detect-timers: ${Math.round(perSecond(stepLines, detectTimers))} lines/s`);

const entries: IngredientEntry[] = INGREDIENT_LINES.map((line, i) => ({ id: String(i), parsed: parseIngredient(line) }));
const steps = Array.from({ length: sized(300, 20) }, () => words(20, () => pick(MENTIONED)));
console.log(`method-step-mentions: ${Math.round(perSecond(steps, (step) => detectIngredientMentions(step, entries)))} steps/s`);

const digits = "1".repeat(50_000);
detectTimers(digits);
const times: number[] = [];
for (let i = 0; i < 15; i++) {
  const start = performance.now();
  detectTimers(digits);
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
console.log(`method-detect-timers-50k-digits: ${times[7]!.toFixed(3)} ms`);
