// Speed of the ingredient-line parser: lines per second on a corpus of
// realistic lines, and the slowest of a set of hostile 10,000-character lines.
// Prints "name: value unit" lines.
import { parseIngredient } from "../web/ingredients/parse";
import { mulberry32 } from "./random";
import { sized } from "./quick.ts";

const AMOUNTS = ["1", "2", "3", "4", "12", "1/2", "1/4", "3/4", "1 1/2", "2 1/4", "½", "1½", "¾", "2-3", "3–4", "0.5", "1.25", "250", "400", "1 & 1/2"];
const UNITS = ["cup", "cups", "tbsp", "T", "tsp", "t", "tablespoons", "teaspoon", "g", "kg", "ml", "L", "oz", "lb", "lbs.", "fl oz", "pint", "quart", "can", "cans", "pkg", "bunch", "sprigs", "slices", "cloves", "pinch", "stick", "handful", ""];
const FOODS = [
  "all-purpose flour", "granulated sugar", "brown sugar", "unsalted butter", "whole milk", "heavy cream",
  "large eggs", "olive oil", "vegetable oil", "kosher salt", "black pepper", "garlic", "yellow onion",
  "red bell pepper", "carrots", "celery", "chicken breasts", "ground beef", "pork shoulder", "salmon fillets",
  "shrimp", "basmati rice", "spaghetti", "diced tomatoes", "tomato paste", "chicken stock", "parmesan cheese",
  "cheddar cheese", "fresh parsley", "fresh basil", "thyme", "rosemary", "ground cumin", "smoked paprika",
  "cinnamon", "vanilla extract", "baking powder", "baking soda", "honey", "maple syrup", "soy sauce",
  "lemon juice", "lime zest", "coconut milk", "chickpeas", "black beans", "spinach", "mushrooms", "potatoes",
];
const PREPARATIONS = ["", "", "", ", chopped", ", finely diced", ", minced", ", softened", ", at room temperature", ", drained and rinsed", ", thinly sliced", ", divided"];
const NOTES = ["", "", "", "", " (optional)", " (about 2 cups)", " (14.5 oz)", " _divided_", " (or more to taste)"];
const ALTERNATIVES = ["", "", "", "", "", " or margarine", " / broth", " or vegetable stock"];
const SPECIAL = [
  "Salt, to taste", "Salt and pepper to taste", "Oil for frying", "Fresh herbs, for garnish", "Flour, as needed",
  "a pinch of salt", "A pinch of cayenne, optional", "a handful of spinach, roughly chopped", "Basil a handful, torn",
  "2 large cloves garlic, crushed", "3 garlic cloves", "4 cloves garlic, minced", "2 thick slices of bread, toasted",
  "3 slices bacon", "1 (14.5 oz) can diced tomatoes, drained", "2 (400g) tins chickpeas", "200g/7oz plain flour",
  "100ml/3½fl oz milk", "Vanilla extract 1 tsp", "Flour 1,5 kg", "Sugar ½", "Butter 100 g, softened",
  "For the sauce:", "Marinade:", "Special equipment", "Juice of 1 lemon", "Zest of 2 oranges", "butter or margarine",
  "2 tbsp sweet or hot paprika", "100 ml milk or cream", "1 1/0 cup x", "2 LB ground beef", "1 LARGE onion",
];

function corpus(count: number, seed: number): string[] {
  const random = mulberry32(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
  return Array.from({ length: count }, () => {
    if (random() < 0.2) return pick(SPECIAL);
    const unit = pick(UNITS);
    return `${pick(AMOUNTS)}${unit === "" ? "" : " " + unit} ${pick(FOODS)}${pick(NOTES)}${pick(ALTERNATIVES)}${pick(PREPARATIONS)}`;
  });
}

const fill = (unit: string, length: number) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);

// Shapes that make a backtracking pattern revisit the same text: long blank
// runs, unclosed parentheses, long digit runs, repeated keywords.
const HOSTILE: Record<string, (length: number) => string> = {
  blankRun: (n) => "salt" + " ".repeat(n - 5) + "x",
  noBreakSpaceRun: (n) => "x" + "\u00a0".repeat(n - 2) + "y",
  forThenBlanks: (n) => "For" + " ".repeat(n - 4) + "x",
  unclosedParentheses: (n) => "1 cup " + "(".repeat(n - 6),
  unclosedParenthesisWords: (n) => "1 cup " + fill("(a ", n - 6),
  unclosedUnderscore: (n) => "1 cup _" + "a".repeat(n - 7),
  manyNotes: (n) => fill("(a)", n),
  digitRun: (n) => "9".repeat(n - 1) + "g",
  digitRunAfterSlash: (n) => "1g/" + "1".repeat(n - 4) + "x",
  repeatedOr: (n) => fill("a or ", n - 1) + "b",
  blanksBeforeOr: (n) => "a" + " ".repeat(n - 3) + "or",
  repeatedSlash: (n) => fill("a / ", n),
  handfulBlanks: (n) => "basil" + " ".repeat(n / 2) + "a" + " ".repeat(n / 2 - 7) + "x",
  repeatedHandful: (n) => fill("x a handful ", n - 1) + "y",
  nameFirstBlanks: (n) => "Flour" + " ".repeat(n / 2) + "1" + " ".repeat(n / 2 - 7) + "x",
  nameFirstNumbers: (n) => "Flour " + fill("1 ", n - 7) + "x",
  numberBlanksSlash: (n) => "1" + " ".repeat(n / 2) + "1" + " ".repeat(n / 2 - 4) + "/x",
  repeatedTo: (n) => fill("to ", n - 1) + "x",
  repeatedForDeep: (n) => fill("for deep ", n - 1) + "x",
  lineBreaks: (n) => fill("a\n", n - 1) + "b",
  pinchBlanksLineBreak: (n) => "pinch" + " ".repeat(n - 8) + "x\ny",
  garlicBlanksLineBreak: (n) => "2 cloves garlic," + " ".repeat(n - 19) + "x\ny",
  slicesLongWord: (n) => "2 " + "a".repeat(n - 4) + " b",
  repeatedDualMeasure: (n) => fill("100g/4oz ", n - 5) + "flour",
  mixed: (n) => fill("2 (x) _y_ or 1/2 cup ½ g, ", n),
  leadingWordBlanks: (n) => "About" + " ".repeat(n - 13) + "2 cups x",
  nameFirstCommas: (n) => "Butter" + fill(", 1 x", n - 6),
  countUnclosedSize: (n) => "1 (" + "2".repeat(n - 3),
  countBlanksSize: (n) => "1" + " ".repeat(n - 14) + "14-ounce cans",
  repeatedOfPhrase: (n) => fill("juice of ", n - 1) + "2",
  repeatedOrRange: (n) => fill("1 or ", n - 1) + "2",
  repeatedQualifiers: (n) => fill("about a ", n - 1) + "2",
};

function linesPerSecond(lines: readonly string[], minMs = sized(500, 5)): number {
  for (const line of lines) parseIngredient(line); // warm up
  let parsed = 0;
  const start = performance.now();
  let elapsed = 0;
  do {
    for (const line of lines) parseIngredient(line);
    parsed += lines.length;
    elapsed = performance.now() - start;
  } while (elapsed < minMs);
  return parsed / (elapsed / 1000);
}

function medianMs(line: string, runs = sized(15, 1)): number {
  parseIngredient(line);
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    parseIngredient(line);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(runs / 2)]!;
}

const lines = corpus(sized(4000, 100), 14);
console.log(`ingredients-parse-corpus: ${Math.round(linesPerSecond(lines))} lines/s`);

let worst = 0;
for (const make of Object.values(HOSTILE)) {
  const line = make(10_000);
  if (line.length !== 10_000) throw new Error(`hostile line of ${line.length} characters`);
  worst = Math.max(worst, medianMs(line));
}
console.log(`ingredients-parse-worst-10k-line: ${worst.toFixed(3)} ms`);
