import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { DEFAULT_AISLES } from "../model/schema.ts";
import { AISLE_DICTIONARY, AISLE_RULES, MISCELLANEOUS, categorizeIngredient, ruleAnchors } from "./aisles.ts";
import { normalizeIngredientName } from "./normalize.ts";
import { trimSpace } from "./text.ts";

const PROPERTY_TIMEOUT_MS = 60_000;

/** The table walk as written: exact keys, every key in order, every rule in order. */
function plainWalk(name: string): { aisle: string; step: "blank" | "exact" | "key" | "rule" | "none" } {
  const lower = trimSpace(name.toLowerCase());
  if (lower === "") return { aisle: MISCELLANEOUS, step: "blank" };
  const normal = normalizeIngredientName(name);
  const exact = AISLE_DICTIONARY.get(lower) ?? AISLE_DICTIONARY.get(normal);
  if (exact !== undefined) return { aisle: exact, step: "exact" };
  for (const [key, aisle] of AISLE_DICTIONARY) {
    if (lower.includes(key) || normal.includes(key)) return { aisle, step: "key" };
  }
  const rules = [...AISLE_RULES].sort((a, b) => b.priority - a.priority);
  for (const rule of rules) {
    if (rule.pattern.test(lower) || rule.pattern.test(normal)) return { aisle: rule.aisle, step: "rule" };
  }
  return { aisle: MISCELLANEOUS, step: "none" };
}

describe("tables", () => {
  test("466 unique keys, grouped by aisle in the table's order", () => {
    const keys = [...AISLE_DICTIONARY.keys()];
    expect(keys).toHaveLength(466);
    const runs: [string, number][] = [];
    for (const aisle of AISLE_DICTIONARY.values()) {
      if (runs.at(-1)?.[0] === aisle) runs.at(-1)![1]++;
      else runs.push([aisle, 1]);
    }
    expect(runs).toEqual([
      ["Produce", 101], ["Dairy", 26], ["Meat", 33], ["Seafood", 31], ["Spices and Seasonings", 54],
      ["Oils and Dressings", 23], ["Sauces and Condiments", 30], ["Baking Goods", 29],
      ["Pasta, Rice and Beans", 28], ["Canned and Jar Goods", 18], ["International Cuisine", 28],
      ["Breads", 25], ["Snacks", 13], ["Beverages", 10], ["Beer, Wine and Spirits", 17],
    ]);
    expect(keys.slice(0, 3)).toEqual(["tomato", "tomatoes", "onion"]);
    expect(keys.at(-1)).toBe("liqueur");
  });

  test("only five keys hold characters other than lower-case ASCII letters and blanks", () => {
    expect([...AISLE_DICTIONARY.keys()].filter((key) => !/^[a-z ]+$/.test(key))).toEqual([
      "crème fraîche", "ginger-garlic paste", "all-purpose flour", "sun-dried tomatoes", "za'atar",
    ]);
  });

  test("126 rules, priorities 1/8/72/37/7/1 and never increasing down the list", () => {
    expect(AISLE_RULES).toHaveLength(126);
    const counts = new Map<number, number>();
    for (const { priority } of AISLE_RULES) counts.set(priority, (counts.get(priority) ?? 0) + 1);
    expect([...counts]).toEqual([[100, 1], [95, 8], [90, 72], [85, 37], [80, 7], [70, 1]]);
    AISLE_RULES.forEach((rule, index) => {
      if (index > 0) expect(rule.priority).toBeLessThanOrEqual(AISLE_RULES[index - 1]!.priority);
    });
  });

  test("patterns are compiled with the case-insensitive flag alone", () => {
    expect(new Set(AISLE_RULES.map((rule) => rule.pattern.flags))).toEqual(new Set(["i"]));
  });

  test("every aisle is one of the default aisles", () => {
    const names = new Set(DEFAULT_AISLES.map((aisle) => aisle.name));
    const used = new Set([...AISLE_DICTIONARY.values(), ...AISLE_RULES.map((rule) => rule.aisle), MISCELLANEOUS]);
    expect([...used].filter((aisle) => !names.has(aisle))).toEqual([]);
  });
});

describe("categorizeIngredient", () => {
  test.each<[string, string | null | undefined, string]>([
    ["blank", "  \u00a0", "Miscellaneous"],
    ["missing", undefined, "Miscellaneous"],
    ["null", null, "Miscellaneous"],
    ["nothing matches", "pizza dough", "Miscellaneous"],
    ["exact key", "diced tomatoes", "Canned and Jar Goods"],
    ["the normal form is an exact key before any rule", "canned diced tomatoes", "Produce"],
    ["a contained key wins over the frozen rule", "frozen peas", "Produce"],
    ["no key contained: the frozen rule", "frozen pizza", "Frozen Foods"],
    ["an early short key wins: ham in graham", "graham crackers", "Meat"],
    ["chicken comes before stock", "chicken stock", "Meat"],
    ["butter comes before any rule", "peanut butter", "Dairy"],
    ["cream comes before the tartar rule", "cream of tartar", "Dairy"],
    ["corn in cornflakes", "cornflakes", "Produce"],
    ["the garden rule finds seed in the normal form", "sesame seeds", "Home and Garden"],
    ["jalapeño alone through its rule", "Jalapeño", "Produce"],
    ["jalapeño peppers through the key pepper", "jalapeño peppers", "Spices and Seasonings"],
    ["plural and comma agree with the plain name", "Onions", "Produce"],
    ["the comma part of stop words is cut", "onion, chopped", "Produce"],
    ["rosé alone matches no rule: the boundary after é is ASCII", "rosé", "Miscellaneous"],
    ["the key sage in sausage", "pork sausage", "Produce"],
    ["upper case and blanks around", "  SMOKED PAPRIKA ", "Spices and Seasonings"],
    ["a rule found only in the lower-cased name", "Kibble", "Pet Products"],
  ])("%s: %j", (_rule, name, aisle) => {
    expect(categorizeIngredient(name)).toBe(aisle);
  });

  test.each([
    ["alternatives of the first group", String.raw`\b(fish\s*(fillet|steak)?|seafood|eel)\b`, ["fish", "seafood", "eel"]],
    ["a letter made optional is left off", String.raw`\b(sprigs?|bunch)\b`, ["sprig", "bunch"]],
    ["no group", String.raw`\bcan\s+of\b`, ["can"]],
    ["an alternative that starts with a class has no word", String.raw`\b([\s-]x|y)\b`, undefined],
  ])("ruleAnchors %s", (_rule, source, anchors) => {
    expect(ruleAnchors(source)).toEqual(anchors);
  });

  // Names built from the keys and the rules' words, with the shapes shoppers write:
  // prefixes, suffixes, plurals, accents, capitals and blanks.
  const ruleWords = AISLE_RULES.flatMap((rule) =>
    rule.source
      .replace(/\\b|\\s[*+]?|\[\\s-\]|[()?]/g, " ")
      .split(/[|\s]+/)
      .filter((word) => /^[a-zé'ñè î]+$/.test(word)),
  );
  const word = fc.oneof(
    fc.constantFrom(...AISLE_DICTIONARY.keys()),
    fc.constantFrom(...ruleWords),
    fc.constantFrom("dough", "pizza", "organic", "red", "extra", "x", "la", "tartar", "graham", "rosé", "é", "ñ", "2"),
  );
  const name = fc
    .tuple(
      fc.array(word, { minLength: 1, maxLength: 3 }),
      fc.constantFrom("", "s", "es", "é", "ed"),
      fc.constantFrom("", "fresh ", "frozen ", "canned ", "  ", "Dried ", "a bunch of "),
      fc.constantFrom("", ", chopped", ", to taste", " (optional)", "-style", "'s"),
      fc.boolean(),
      // A mark inside a word, which the normal form removes ("pep.per" is pepper there only).
      fc.constantFrom("", "", ".", "'", "(x)", "é", "ñ"),
      fc.nat(),
    )
    .map(([words, ending, prefix, suffix, upper, mark, at]) => {
      const plain = `${prefix}${words.join(" ")}${ending}${suffix}`;
      const cut = at % (plain.length + 1);
      const text = plain.slice(0, cut) + mark + plain.slice(cut);
      return upper ? text.toUpperCase() : text;
    });

  test(
    "the index answers as the plain walk, over 10,000 generated names",
    () => {
      const steps = new Map<string, number>();
      fc.assert(
        fc.property(name, (text) => {
          const expected = plainWalk(text);
          steps.set(expected.step, (steps.get(expected.step) ?? 0) + 1);
          expect(categorizeIngredient(text)).toBe(expected.aisle);
        }),
        { numRuns: 10_000 },
      );
      // The names reach every step, the rules and the fall-through included.
      expect(steps.get("key")).toBeGreaterThan(1000);
      expect(steps.get("rule")).toBeGreaterThan(500);
      expect(steps.get("none")).toBeGreaterThan(10);
    },
    PROPERTY_TIMEOUT_MS,
  );
});
