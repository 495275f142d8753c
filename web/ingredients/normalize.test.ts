import fc from "fast-check";
import { describe, expect, test } from "vitest";
import golden from "./normalize.golden.json" with { type: "json" };
import {
  levenshtein,
  nameSimilarity,
  normalizeIngredientName,
  singularize,
} from "./normalize.ts";

// Property runs are CPU-bound; give them room on a busy machine.
const PROPERTY_TIMEOUT_MS = 30_000;

describe("normalizeIngredientName", () => {
  test.each([
    ["words are sorted", "Olive Oil", "oil olive"],
    ["plural words are singularised before sorting", "Red Bell Peppers", "bell pepper red"],
    ["a reorder key out of sorted order never matches", "red pepper", "pepper red"],
    ["a sorted reorder key is replaced", "bell pepper", "pepper bell"],
    ["reorder applies after singularising", "Green Onions", "onion green"],
    ["a comma part of stop words is cut", "Onion, chopped", "onion"],
    ["a comma part with other words is kept", "onion, peeled", "onion peeled"],
    ["parenthesised text is removed", "Tomatoes (canned)", "tomato"],
    ["stop words are dropped and irregular plurals mapped", "Fresh Basil Leaves", "basil leaf"],
    ["a kept comma part is sorted with the rest", "cherry tomatoes, halved", "cherry halved tomato"],
    ["digits stay and every trailing es goes", "2 Apples", "2 appl"],
    ["non-ASCII letters are removed without a blank", "Jalapeño peppers", "jalapeo pepper"],
    ["hyphens are kept", "half-and-half", "half-and-half"],
    ["a parenthesis leaves no blank behind", "flour(plain)white", "flourwhite"],
    ["an unclosed parenthesis is not removed", "sugar (about 1 cup", "1 about cup sugar"],
    ["a comma with nothing after it cuts nothing", "onion,", "onion"],
    ["only the first comma decides the cut", "onion, chopped, fresh", "onion"],
    ["stop words inside a kept comma part still drop", "tomatoes, seeded and diced", "seeded tomato"],
    ["upper case is lowered before filtering", "\u212Ag flour", "flour kg"],
    ["no-break spaces separate words", "olive\u00a0oil", "oil olive"],
    ["a next-line character is white space", "olive\u0085oil", "oil olive"],
    ["a byte-order mark is no white space and is removed", "olive\ufeffoil", "oliveoil"],
    ["a word of only s becomes an empty word that still joins", "m & s", " m"],
    ["a name of stop words is empty", "fresh", ""],
    ["a name in another script is empty", "日本酒", ""],
    ["an empty name is empty", "", ""],
  ])("%s: %j -> %j", (_rule, name, expected) => {
    expect(normalizeIngredientName(name)).toBe(expected);
  });

  test("the frozen normal forms of the golden names do not change", () => {
    // These forms key stored data; update the fixture only on purpose.
    const entries = Object.entries(golden as Record<string, string>);
    expect(entries.length).toBeGreaterThan(300);
    const changed = entries
      .map(([name, frozen]) => ({ name, frozen, now: normalizeIngredientName(name) }))
      .filter((entry) => entry.now !== entry.frozen);
    expect(changed).toEqual([]);
  });

  test("a second application may change the form", () => {
    expect(normalizeIngredientName("glass")).toBe("glas");
    expect(normalizeIngredientName("glas")).toBe("gla");
  });
});

describe("singularize", () => {
  test.each([
    ["irregular plural", "leaves", "leaf"],
    ["irregular plural without s", "children", "child"],
    ["irregular plural of a shape word", "dice", "die"],
    ["ies becomes y", "cherries", "cherry"],
    ["ves becomes f", "olives", "olif"],
    ["oes becomes o", "tomatoes", "tomato"],
    ["es is dropped", "peaches", "peach"],
    ["es is dropped even after a consonant", "apples", "appl"],
    ["s is dropped", "carrots", "carrot"],
    ["a word ending in s that is no plural loses it", "hummus", "hummu"],
    ["only one s is dropped", "glass", "glas"],
    ["a suffix alone leaves its replacement", "ies", "y"],
    ["a word without a suffix is unchanged", "milk", "milk"],
    ["the word is lower-cased", "Onions", "onion"],
    ["irregulars match after lower-casing", "Feet", "foot"],
  ])("%s: %j -> %j", (_rule, word, expected) => {
    expect(singularize(word)).toBe(expected);
  });
});

describe("levenshtein and nameSimilarity", () => {
  test.each([
    ["equal texts", "salt", "salt", 0],
    ["distance to the empty text is the length", "", "basil", 5],
    ["one insertion", "salt", "salts", 1],
    ["one deletion", "pepper", "peper", 1],
    ["one substitution", "rice", "mice", 1],
    ["a swap costs two", "ab", "ba", 2],
    ["mixed edits", "kitten", "sitting", 3],
    ["counts UTF-16 code units", "\u{1F336}", "", 2],
    ["longer first or second gives the same", "sitting", "kitten", 3],
  ])("%s", (_rule, a, b, distance) => {
    expect(levenshtein(a, b)).toBe(distance);
  });

  test("matches the full distance table on random texts", () => {
    const full = (a: string, b: string): number => {
      const table = Array.from({ length: a.length + 1 }, (_, i) =>
        Array.from({ length: b.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)),
      );
      for (let i = 1; i <= a.length; i++) {
        for (let j = 1; j <= b.length; j++) {
          const cost = a[i - 1] === b[j - 1] ? 0 : 1;
          table[i]![j] = Math.min(table[i - 1]![j]! + 1, table[i]![j - 1]! + 1, table[i - 1]![j - 1]! + cost);
        }
      }
      return table[a.length]![b.length]!;
    };
    const text = fc.string({ unit: fc.constantFrom("a", "b", "c", "\u00e9"), maxLength: 90 });
    fc.assert(fc.property(text, text, (a, b) => levenshtein(a, b) === full(a, b)), { numRuns: 200 });
  }, PROPERTY_TIMEOUT_MS);

  test.each([
    ["equal empty texts", "", "", 1],
    ["empty and non-empty", "", "salt", 0],
    ["non-empty and empty", "salt", "", 0],
    ["one edit in four", "abcd", "abce", 0.75],
    ["nothing in common", "abc", "xyz", 0],
    ["divides by the longer text", "pea", "peas", 0.75],
  ])("similarity of %s", (_rule, a, b, expected) => {
    expect(nameSimilarity(a, b)).toBeCloseTo(expected, 12);
  });
});
