import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { DEFAULT_SIMILARITY_THRESHOLD } from "./normalize.ts";
import { groupSimilarItems, isSameIngredient, nameWords, productWords, sameProduct, singularWord } from "./grouping.ts";
import { MODIFIER_WORDS, PRODUCT_WORDS } from "./grouping-words.ts";

// Property runs are CPU-bound; give them room on a busy machine.
const PROPERTY_TIMEOUT_MS = 30_000;

describe("isSameIngredient", () => {
  // Pairs a cook meets on one list; true where one purchase covers both lines.
  test.each([
    // Modifiers: grade, colour of a variety, size, freshness, cut, preparation, packs.
    ["olive oil", "extra virgin olive oil", true],
    ["onion", "red onion", true],
    ["Onions", "yellow onion, finely chopped", true],
    ["garlic", "garlic clove", true],
    ["garlic", "head of garlic", true],
    ["Garlic, crushed", "garlic", true],
    ["eggs", "large eggs, beaten", true],
    ["butter", "unsalted butter, softened", true],
    ["butter", "salted butter", true],
    ["chicken breast", "boneless skinless chicken breasts", true],
    ["whole chicken", "chicken", true],
    ["flour", "all-purpose flour", true],
    ["sugar", "granulated sugar", true],
    ["bell pepper", "red bell peppers", true],
    ["black pepper", "freshly ground black pepper", true],
    ["cinnamon", "ground cinnamon", true],
    ["basil", "fresh basil leaves", true],
    ["cheddar", "shredded cheddar cheese", true],
    ["lemon", "lemons, juiced", true],
    ["lemon zest", "zest of 1 lemon", true],
    ["2 lemons", "Lemons", true],
    ["ground beef", "lean ground beef", true],
    ["coconut milk", "1 can coconut milk", true],
    ["water", "warm water", true],
    ["flour", "all purpose flour, plus more for dusting", true],
    ["garlic cloves", "garlic cloves, peeled and smashed", true],
    ["celery", "celery ribs, sliced", true],
    ["cheddar", "sharp cheddar cheese", true],
    ["soy sauce", "low sodium soy sauce", true],
    ["parsley", "fresh flat-leaf parsley", true],
    ["lemon juice", "freshly squeezed lemon juice", true],
    // Misspellings, plurals, accents and run-together words.
    ["tomatoe", "tomatoes", true],
    ["chilli", "chilies", true],
    ["parmigiano", "parmigiana", true],
    ["crème fraîche", "creme fraiche", true],
    ["bread crumbs", "breadcrumbs", true],
    ["jalapeño peppers", "Jalapeno pepper", true],
    // A product or part of its own.
    ["egg", "eggplant", false],
    ["eggs", "egg yolks", false],
    ["eggs", "egg whites", false],
    ["salt", "salted butter", false],
    ["salt", "sea salt", false],
    ["beef", "beef stock", false],
    ["ground beef", "beef stock", false],
    ["beef", "ground beef", false],
    ["chicken", "chicken breast", false],
    ["whole chicken", "chicken thighs", false],
    ["chicken", "chicken broth", false],
    ["flour", "almond flour", false],
    ["sugar", "brown sugar", false],
    ["milk", "coconut milk", false],
    ["lemon", "lemon zest", false],
    ["lemon", "lemon juice", false],
    ["garlic", "garlic powder", false],
    ["tomatoes", "crushed tomatoes", false],
    ["tomatoes", "diced tomatoes", false],
    ["tomatoes", "canned tomatoes", false],
    ["tomato", "tomato paste", false],
    ["tomato", "cherry tomatoes", false],
    ["onion", "green onions", false],
    ["onion", "spring onion", false],
    ["onion", "onion powder", false],
    ["pepper", "red pepper", false],
    ["potato", "sweet potato", false],
    ["ginger", "ground ginger", false],
    ["oregano", "dried oregano", false],
    ["olive", "olive oil", false],
    ["butter", "peanut butter", false],
    ["rice", "brown rice", false],
    ["lime", "lime leaves", false],
    ["salt", "salt and pepper", false],
    ["butter", "butter or margarine", false],
    // Close spellings of two different words.
    ["mustard", "custard", false],
    ["tomato paste", "tomato pasta", false],
    ["peas", "pears", false],
  ])("%j and %j: %s", (a, b, expected) => {
    expect(isSameIngredient(a, b)).toBe(expected);
    expect(isSameIngredient(b, a)).toBe(expected);
  });

  test("a name in another script is itself, not every other such name", () => {
    expect(isSameIngredient("大蒜", "鸡蛋")).toBe(false);
    expect(isSameIngredient("大蒜", " 大蒜 ")).toBe(true);
  });

  test("the threshold decides near matches", () => {
    // One edit in ten letters: similarity 0.9.
    expect(isSameIngredient("parmigiano", "parmigiana", 0.9)).toBe(true);
    expect(isSameIngredient("parmigiano", "parmigiana", 0.91)).toBe(false);
  });

  // Names made of words no table knows, so only the rule's shape is tried.
  test("modifiers never part a name from itself, and a product word always does", () => {
    const name = fc.array(fc.constantFrom("kumquat", "tamarind", "lovage", "sorrel", "yuzu"), { minLength: 1, maxLength: 3 }).map((w) => w.join(" "));
    const modifier = fc.constantFrom("chopped", "large", "fresh", "organic", "peeled", "2 cups", "(optional)", ", to taste");
    const product = fc.constantFrom("stock", "paste", "powder", "juice", "oil", "yolk", "thigh");
    fc.assert(
      fc.property(name, modifier, product, (base, extra, other) => {
        expect(isSameIngredient(base, `${extra} ${base}`)).toBe(true);
        expect(isSameIngredient(`${base} ${extra}`, base)).toBe(true);
        expect(isSameIngredient(base, `${base} ${other}`)).toBe(false);
        expect(isSameIngredient(`${extra} ${base}`, `${base} ${other}`)).toBe(false);
      }),
      { numRuns: 200 },
    );
  }, PROPERTY_TIMEOUT_MS);
});

describe("the word tables", () => {
  test("no word is both a modifier and a product", () => {
    expect([...PRODUCT_WORDS].filter((word) => MODIFIER_WORDS.has(word))).toEqual([]);
  });

  test("table words are written as the names' words are read", () => {
    for (const word of [...PRODUCT_WORDS, ...MODIFIER_WORDS]) expect(nameWords(word), word).toEqual([word]);
  });
});

describe("name words", () => {
  test.each([
    ["tomatoes", "tomato"],
    ["berries", "berry"],
    ["peaches", "peach"],
    ["olives", "olive"],
    ["leaves", "leaf"],
    ["slices", "slice"],
    ["glass", "glass"],
    ["hummus", "hummus"],
    ["asparagus", "asparagus"],
    ["molasses", "molasses"],
    ["peas", "pea"],
  ])("%s reads as %s", (plural, singular) => {
    expect(singularWord(plural)).toBe(singular);
  });

  test("amounts, notes in parentheses and punctuation are left out", () => {
    expect(nameWords("2 (14-oz.) Cans Crushed Tomatoes, drained; 1-inch")).toEqual(["can", "crushed", "tomato", "drained"]);
    expect(nameWords("Za'atar — Crème Fraîche")).toEqual(["zaatar", "creme", "fraiche"]);
  });
});

describe("groupSimilarItems", () => {
  const items = (...names: string[]) => names.map((item) => ({ item }));
  const grouped = (names: string[], threshold?: number) =>
    Object.fromEntries(
      [...groupSimilarItems(items(...names), threshold)].map(([key, group]) => [key, group.map((entry) => entry.item)]),
    );

  test.each([
    ["a graded name joins the plain one", ["Olive oil", "extra virgin olive oil"], { "oil olive": ["Olive oil", "extra virgin olive oil"] }],
    ["salt, sea salt and salted butter stay apart", ["Salt", "Sea salt", "salted butter"], { salt: ["Salt"], "salt sea": ["Sea salt"], "butter salted": ["salted butter"] }],
    ["eggs and eggplant stay apart", ["Eggs", "egg", "eggplant"], { egg: ["Eggs", "egg"], eggplant: ["eggplant"] }],
    ["a coloured onion joins onions", ["Onions", "Red onion"], { onion: ["Onions", "Red onion"] }],
    ["groups keep the order of creation", ["sugar", "flour", "Sugar"], { sugar: ["sugar", "Sugar"], flour: ["flour"] }],
    ["a name joins its own product, not a part of it", ["milk", "oat", "oat milk"], { milk: ["milk"], oat: ["oat"], "milk oat": ["oat milk"] }],
    ["the key is the first item's normal form", ["sea salt", "Sea Salt, to taste"], { "salt sea": ["sea salt", "Sea Salt, to taste"] }],
    [
      "names of one normal form that are different products get keys of their own",
      ["Tomatoes", "Crushed tomatoes", "canned tomatoes", "tomato"],
      { tomato: ["Tomatoes", "tomato"], "tomato|crushed tomato": ["Crushed tomatoes"], "tomato|canned tomato": ["canned tomatoes"] },
    ],
    ["names in other scripts are apart", ["大蒜", "鸡蛋", "大蒜"], { "": ["大蒜", "大蒜"], "|鸡蛋": ["鸡蛋"] }],
    ["nothing in, nothing out", [], {}],
  ])("%s", (_rule, names, expected) => {
    const result = grouped(names);
    expect(result).toEqual(expected);
    expect(Object.keys(result)).toEqual(Object.keys(expected));
  });

  test("the threshold is passed to the similarity test", () => {
    expect(grouped(["parmigiano", "parmigiana"])).toEqual({ parmigiano: ["parmigiano", "parmigiana"] });
    expect(grouped(["parmigiano", "parmigiana"], 0.95)).toEqual({ parmigiano: ["parmigiano"], parmigiana: ["parmigiana"] });
  });

  // Grouping keeps what an earlier call worked out: a call that meets the same
  // names in the same order at first must still end as a fresh call would.
  test("a call after another groups as a call on its own", () => {
    const vocabulary = ["milk", "oat milk", "Tomatoes", "crushed tomatoes", "tomato", "Eggs", "eggplant", "salt", "2 salt", "fresh", "parmigiano", "parmigiana", "大蒜", "鸡蛋"];
    const names = fc.array(fc.constantFrom(...vocabulary), { maxLength: 12 });
    fc.assert(
      fc.property(names, names, fc.constantFrom(0.85, 0.95), (before, after, threshold) => {
        grouped([]);
        const alone = grouped(after, threshold);
        grouped(before, threshold);
        const following = grouped(after, threshold);
        expect(following).toEqual(alone);
        expect(Object.keys(following)).toEqual(Object.keys(alone));
      }),
    );
  });

  test("items come back as given, with their other fields", () => {
    const rows = [
      { id: "a", item: "Onions", normalizedItem: "stale" },
      { id: "b", item: "onion, chopped", normalizedItem: "garlic" },
    ];
    const groups = groupSimilarItems(rows);
    expect([...groups.keys()]).toEqual(["onion"]);
    expect(groups.get("onion")![0]).toBe(rows[0]);
    expect(groups.get("onion")![1]).toBe(rows[1]);
  });
});

test(
  "every item joins the first group, in the order they were made, whose first name it matches: the same groups as comparing with every group",
  () => {
    // Few words, alike at the start and misspelt, so names meet many near matches.
    const word = fc.constantFrom("tomato", "tomatoe", "tomatos", "potato", "pasta", "paste", "basil", "bassil", "cream", "ice", "icecream", "sour", "red", "onion", "onions", "oinon");
    const name = fc.array(word, { minLength: 1, maxLength: 3 }).map((words) => words.join(" "));
    fc.assert(
      fc.property(fc.array(name, { maxLength: 40 }), (names) => {
        const expected: { first: ReturnType<typeof productWords>; items: string[] }[] = [];
        for (const item of names) {
          const words = productWords(item);
          const group = expected.find((g) => sameProduct(words, g.first, DEFAULT_SIMILARITY_THRESHOLD));
          if (group === undefined) expected.push({ first: words, items: [item] });
          else group.items.push(item);
        }
        const groups = [...groupSimilarItems(names.map((item) => ({ item }))).values()].map((group) => group.map((entry) => entry.item));
        expect(groups).toEqual(expected.map((group) => group.items));
      }),
      { numRuns: 500 },
    );
  },
  PROPERTY_TIMEOUT_MS,
);
