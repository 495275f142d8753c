import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { levenshtein, parseIngredient } from "../../ingredients/index.ts";
import {
  buildPhrasePattern,
  detectIngredientMentions,
  escapeRegExp,
  fuzzyMatches,
  goesPastName,
  hasQuantityBefore,
  ingredientCoreTokens,
  isNearEquipmentWord,
  spansOverlap,
  wordVariants,
} from "./mentions.ts";
import type { IngredientEntry } from "./types.ts";
import { EQUIPMENT_WORDS, IRREGULAR_WORD_FORMS, MENTION_STOP_WORDS } from "./words.ts";

const entries = (...lines: string[]): IngredientEntry[] => lines.map((line, i) => ({ id: `i${i}`, parsed: parseIngredient(line) }));

test("the word lists are complete and fixed", () => {
  expect([MENTION_STOP_WORDS.size, EQUIPMENT_WORDS.size, IRREGULAR_WORD_FORMS.size]).toEqual([64, 54, 16]);
  expect(IRREGULAR_WORD_FORMS.get("dice")).toBe("die");
  expect(IRREGULAR_WORD_FORMS.get("die")).toBe("dice");
  expect(() => (MENTION_STOP_WORDS as Set<string>).add("salt")).toThrow(TypeError);
  expect(() => (IRREGULAR_WORD_FORMS as Map<string, string>).set("ox", "oxen")).toThrow(TypeError);
  expect(MENTION_STOP_WORDS.has("salt")).toBe(false);
});

test.each([
  ["onion", ["onion", "onions"]],
  ["berries", ["berries", "berry", "berrieses"]],
  ["knife", ["knife", "knives"]],
  ["tomato", ["tomato", "tomatoes", "tomatos"]],
  ["leaf", ["leaf", "leaves"]],
  ["glass", ["glass", "glasses"]],
  ["Leaves", ["leaves", "leaf", "leafe", "leaveses"]],
  ["dishes", ["dishes", "dish", "dishe", "disheses"]],
  ["day", ["day", "days"]],
  ["pies", ["pies", "pi", "pie", "pieses"]],
])("wordVariants(%s)", (word, variants) => {
  expect(wordVariants(word)).toEqual(variants);
});

test.each([
  ["stop words, parentheses and single letters go", "Fresh (organic) basil, torn; x leaves", ["basil", "leaves"]],
  ["lower-cased", "Chicken Thighs", ["chicken", "thighs"]],
  ["nothing left", "a of the", []],
])("ingredientCoreTokens: %s", (_name, name, tokens) => {
  expect(ingredientCoreTokens(name)).toEqual(tokens);
});

test("escapeRegExp makes every special character literal", () => {
  const special = ".*+?^${}()|[]\\";
  expect(escapeRegExp(special)).toBe("\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\");
  expect(new RegExp(escapeRegExp(special)).test(`x${special}y`)).toBe(true);
  expect(escapeRegExp("a-b/c")).toBe("a-b/c");
});

describe("buildPhrasePattern", () => {
  test.each([
    ["any blanks and a plural", "chicken breast", "Chicken \u00a0breasts", true],
    ["no letter may follow", "chicken breast", "chicken breastbone", false],
    ["no letter may precede", "egg", "nutmeg", false],
    ["punctuation may touch", "egg", "(egg)", true],
    ["only the last word varies", "chicken breast", "chickens breast", false],
    ["special characters are literal", "salt (kosher)", "salt (kosher)", true],
  ])("%s", (_name, phrase, text, found) => {
    expect(buildPhrasePattern(phrase)!.test(text)).toBe(found);
  });

  test("blank phrases give no pattern", () => {
    expect(buildPhrasePattern(" \t")).toBeUndefined();
  });

  test("the pattern is global and case-insensitive", () => {
    expect(buildPhrasePattern("garlic")!.flags).toBe("gi");
  });
});

describe("hasQuantityBefore", () => {
  test.each([
    ["a unit and a filler word", "add 2 cups of flour", true],
    ["a fraction", "add ½ flour", true],
    ["a digit", "add 2 eggs", true],
    ["a unit glued to its number", "add 200g flour", true],
    ["a one-letter unit standing alone", "pour 1 L milk", true],
    ["an article", "add the flour", false],
    ["the last letter of all is no litre", "Add all the garlic", false],
    ["the last letter of remaining is no gram", "the remaining garlic", false],
    ["the last letter of small is no litre", "a small onion", false],
    ["a number further than 50 characters back", `add 2 ${"x".repeat(50)} flour`, false],
    ["a unit word in capitals", "add 2 TBSP sugar", true],
  ])("%s", (_name, text, expected) => {
    const position = text.lastIndexOf(" ") + 1;
    expect(hasQuantityBefore(text, position)).toBe(expected);
  });
});

test.each([
  ["a word after", "grease a pie dish", 9, 12, true],
  ["a word before", "the oven rack", 9, 13, true],
  ["punctuation stays attached", "heat the pan, add oil", 18, 21, false],
  ["no equipment", "add the oil", 8, 11, false],
  ["upper case", "pie DISH", 0, 3, true],
])("isNearEquipmentWord: %s", (_name, text, start, end, expected) => {
  expect(isNearEquipmentWord(text, start, end)).toBe(expected);
});

test.each([
  ["inside", [{ start: 2, end: 8 }], 3, 4, true],
  ["touching ends do not overlap", [{ start: 2, end: 8 }], 8, 10, false],
  ["touching starts do not overlap", [{ start: 2, end: 8 }], 0, 2, false],
  ["covering", [{ start: 2, end: 8 }], 0, 10, true],
  ["none claimed", [], 0, 10, false],
])("spansOverlap: %s", (_name, claimed, start, end, expected) => {
  expect(spansOverlap(claimed, start, end)).toBe(expected);
});

describe("detectIngredientMentions", () => {
  const found = (text: string, list: IngredientEntry[]) =>
    detectIngredientMentions(text, list).map((m) => [m.text, m.ingredientId]);

  test.each([
    ["a longer name claims before a shorter one", "add the chicken stock, then the chicken", ["Chicken stock", "Chicken thighs"], [["chicken stock", "i0"]]],
    ["a variant of the name", "dice the tomato", ["Tomatoes"], [["tomato", "i0"]]],
    ["a near miss in the fuzzy pass", "dice the tomatos", ["Tomatoes"], [["tomatos", "i0"]]],
    ["a word next to equipment is no mention", "grease a pie dish", ["Pie crust"], []],
    ["one mention per line", "season with salt and pepper", ["Salt", "Pepper"], [["salt", "i0"], ["pepper", "i1"]]],
    ["word hits join across a stop word", "add the thighs and chicken", ["Chicken thighs"], [["thighs and chicken", "i0"]]],
    ["a phrase found twice", "garlic, then more garlic", ["Garlic"], [["garlic", "i0"], ["garlic", "i0"]]],
    ["core tokens without stop words", "add the bell pepper", ["2 large red bell peppers, diced"], [["bell pepper", "i0"]]],
    ["a word shared by two lines is no mention", "add the sugar", ["Brown sugar", "White sugar"], []],
    ["word hits far apart stay apart", "add the thighs, stir well for a few moments and then the chicken", ["Chicken thighs"], [["thighs", "i0"], ["chicken", "i0"]]],
    ["a name touching letters is no phrase match", "add the saltpetre", ["Salt"], []],
    ["a word that ends in a name is not it", "Boil the pasta", ["2 tbsp olive oil", "400 g pasta"], [["pasta", "i1"]]],
    ["nor one that ends in a near miss of it", "Spoil nothing: toil, then foil the rice", ["Olive oil", "Rice"], [["rice", "i1"]]],
    ["joining words of a name never stand for it", "Stir and serve to the table", ["Salt and pepper to taste"], []],
    ["a whole name of several words, joining word and all", "Finish with salt and pepper to taste.", ["Salt and pepper to taste", "Pepper flakes"], [["salt and pepper to taste", "i0"]]],
    ["a slip that keeps the first letter is still found", "add the garlick and onins", ["3 cloves garlic", "2 onions"], [["garlick", "i0"], ["onins", "i1"]]],
    ["one-letter names are never candidates", "add a b c", ["b"], []],
    ["the name inside a longer word by containment", "add the breadcrumbs", ["Breadcrumb"], [["breadcrumbs", "i0"]]],
  ])("%s", (_name, text, lines, expected) => {
    expect(found(text, entries(...lines))).toEqual(expected);
  });

  test("an amount stated in the step is marked", () => {
    const [withAmount] = detectIngredientMentions("add 2 cups of flour", entries("2 cups flour"));
    const [without] = detectIngredientMentions("add the flour", entries("2 cups flour"));
    expect(withAmount).toEqual({
      text: "flour",
      ingredientId: "i0",
      ingredientName: "Flour",
      quantity: 2,
      unit: "cup",
      hasQuantityInStep: true,
      startIndex: 14,
      endIndex: 19,
    });
    expect(without?.hasQuantityInStep).toBe(false);
  });

  test("all the garlic states no amount", () => {
    expect(detectIngredientMentions("Add all the garlic", entries("3 cloves garlic"))[0]?.hasQuantityInStep).toBe(false);
  });

  test("empty text or no lines give nothing", () => {
    expect(detectIngredientMentions("", entries("Salt"))).toEqual([]);
    expect(detectIngredientMentions("add salt", [])).toEqual([]);
  });

  test("mentions come sorted by start across passes", () => {
    const mentions = detectIngredientMentions("add the onions, olive oil and tomatos", entries("Olive oil", "Onion", "Tomatoes"));
    expect(mentions.map((m) => [m.text, m.startIndex])).toEqual([["onions", 8], ["olive oil", 16], ["tomatos", 30]]);
  });
});

describe("a word that goes on past a name is another word", () => {
  const found = (text: string, lines: string[]) => detectIngredientMentions(text, entries(...lines)).map((m) => [m.text, m.ingredientName]);

  test.each([
    ["salted water is no salt", "Bring a large pot of salted water to the boil, then add the pasta.", ["1 tbsp salt", "500 g pasta"], [["pasta", "Pasta"]]],
    ["the salt is found beside it", "Salt the salted water generously; taste for salt.", ["Salt"], [["Salt", "Salt"], ["salt", "Salt"]]],
    ["a peppery oil names neither", "Drizzle with a peppery, oily dressing.", ["Black pepper", "Olive oil"], []],
    ["a plural of the name is the name", "Season with two salts and the tomatoes.", ["Flaky salt", "3 tomatoes"], [["salts", "Flaky salt"], ["tomatoes", "Tomatoes"]]],
    ["a plural in -ies of a name in -i", "Slice the chilies thinly, seeds and all.", ["2 red chili"], [["chilies", "Red chili"]]],
    ["buttermilk is not butter", "Whisk the buttermilk, then brown the butter.", ["50 g butter"], [["butter", "Butter"]]],
    ["creamed and creamy are not cream", "Beat until creamed and creamy, then fold in the cream.", ["200 ml cream"], [["cream", "Cream"]]],
    ["diced is not dice of a line of dice", "Add the diced onion.", ["Onion"], [["onion", "Onion"]]],
    ["a slip past the name still counts", "Crush the garlick.", ["Garlic"], [["garlick", "Garlic"]]],
    ["a name touching a letter past ASCII is inside a word", "Sprinkle the pimentón over the piment.", ["Piment"], [["piment", "Piment"]]],
  ])("%s", (_name, text, lines, expected) => {
    expect(found(text, lines)).toEqual(expected);
  });

  test.each([
    ["salted", "salt", true],
    ["peppery", "peppers", true],
    ["salting", "salts", true],
    ["garlick", "garlic", false],
    ["tomatos", "tomatoes", false],
    ["chilies", "chilis", false],
    ["salt", "salt", false],
    ["oily", "oil", true],
  ])("goesPastName(%s, %s)", (word, variant, past) => {
    expect(goesPastName(word, variant)).toBe(past);
  });
});

test("the near-miss test decides as the containment and edit-distance scores do, between words that begin alike", () => {
  const byScores = (word: string, variant: string) => {
    if (word[0] !== variant[0]) return false;
    const shorter = Math.min(word.length, variant.length);
    const longer = Math.max(word.length, variant.length);
    if (word.includes(variant) || variant.includes(word)) return shorter / longer >= 0.6;
    return longer - shorter <= 2 && 1 - levenshtein(word, variant) / longer >= 0.75;
  };
  const word = fc.string({ unit: fc.constantFrom("a", "e", "t", "o", "s", "m", "\u00e9"), minLength: 1, maxLength: 12 });
  fc.assert(
    fc.property(word, word, (a, b) => {
      expect(fuzzyMatches(a, b)).toBe(byScores(a, b) && !goesPastName(a, b));
    }),
    { numRuns: 5000 },
  );
});
