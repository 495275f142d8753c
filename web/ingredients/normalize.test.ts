import fc from "fast-check";
import { describe, expect, test } from "vitest";
import golden from "./normalize.golden.json" with { type: "json" };
import {
  groupSimilarItems,
  isSameIngredient,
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

describe("isSameIngredient", () => {
  test.each([
    ["equal normal forms", "Onions", "onion, chopped", true],
    ["one form contains the other", "salt", "Sea salt", true],
    ["containment works both ways", "extra virgin olive oil", "olive oil", true],
    ["close spelling passes the threshold", "parmigiano", "parmigiana", true],
    ["distant names differ", "sugar", "flour", false],
    ["an empty form equals another empty form", "fresh", "日本酒", true],
    ["an empty form is contained in nothing", "fresh", "salt", false],
    ["inputs are normalised even when already normal", "glas", "gla", true],
    ["an unsorted reorder form does not meet its key", "green pepper", "green bell pepper", false],
  ])("%s: %j, %j", (_rule, a, b, expected) => {
    expect(isSameIngredient(a, b)).toBe(expected);
    expect(isSameIngredient(b, a)).toBe(expected);
  });

  test("agrees with the plain definition at every threshold", () => {
    // Small alphabet and short words, so near matches and exact ties are common.
    const name = fc.array(fc.constantFrom("a", "b", "ab", "ba", "s", "es", "fresh", "oil"), { maxLength: 7 })
      .map((words) => words.join(" "));
    const threshold = fc.constantFrom(0, 0.5, 0.75, 0.8, 0.85, 0.9, 1, 1.5);
    fc.assert(
      fc.property(name, name, threshold, (a, b, t) => {
        const [x, y] = [normalizeIngredientName(a), normalizeIngredientName(b)];
        const contained = x !== "" && y !== "" && (x.includes(y) || y.includes(x));
        return isSameIngredient(a, b, t) === (x === y || contained || nameSimilarity(x, y) >= t);
      }),
      { numRuns: 500 },
    );
  }, PROPERTY_TIMEOUT_MS);

  test("the threshold decides near matches", () => {
    // One edit in ten letters: similarity 0.9.
    expect(isSameIngredient("parmigiano", "parmigiana", 0.9)).toBe(true);
    expect(isSameIngredient("parmigiano", "parmigiana", 0.91)).toBe(false);
  });
});

describe("groupSimilarItems", () => {
  const items = (...names: string[]) => names.map((item) => ({ item }));
  const grouped = (names: string[], threshold?: number) =>
    Object.fromEntries(
      [...groupSimilarItems(items(...names), threshold)].map(([key, group]) => [
        key,
        group.map((entry) => entry.item),
      ]),
    );

  test.each([
    ["containment joins a longer name", ["Olive oil", "extra virgin olive oil"], { "oil olive": ["Olive oil", "extra virgin olive oil"] }],
    ["containment joins across unrelated words", ["Salt", "Sea salt", "salted butter"], { salt: ["Salt", "Sea salt", "salted butter"] }],
    ["a prefix is containment", ["Eggs", "egg", "eggplant"], { egg: ["Eggs", "egg", "eggplant"] }],
    ["a reordered form still contains the plain one", ["Onions", "Red onion"], { onion: ["Onions", "Red onion"] }],
    ["groups keep the order of creation", ["sugar", "flour", "Sugar"], { sugar: ["sugar", "Sugar"], flour: ["flour"] }],
    ["the first matching group wins over a closer one", ["milk", "oat", "oat milk"], { milk: ["milk", "oat milk"], oat: ["oat"] }],
    ["the key is the first item's form", ["sea salt", "salt"], { "salt sea": ["sea salt", "salt"] }],
    ["empty forms keep to their own group", ["fresh", "salt", "日本酒", "chopped"], { "": ["fresh", "日本酒", "chopped"], salt: ["salt"] }],
    ["an empty form takes in nothing", ["fresh", "salt"], { "": ["fresh"], salt: ["salt"] }],
    ["forms are compared normalised once more", ["green bell pepper", "green pepper"], { "bell green pepper": ["green bell pepper", "green pepper"] }],
    ["nothing in, nothing out", [], {}],
  ])("%s", (_rule, names, expected) => {
    const result = grouped(names);
    expect(result).toEqual(expected);
    expect(Object.keys(result)).toEqual(Object.keys(expected));
  });

  test("the threshold is passed to the similarity test", () => {
    expect(grouped(["parmigiano", "parmigiana"])).toEqual({ parmigiano: ["parmigiano", "parmigiana"] });
    expect(grouped(["parmigiano", "parmigiana"], 0.95)).toEqual({
      parmigiano: ["parmigiano"],
      parmigiana: ["parmigiana"],
    });
  });

  // Grouping keeps what an earlier call worked out: a call that meets the same
  // names in the same order at first must still end as a fresh call would.
  test("a call after another groups as a call on its own", () => {
    const vocabulary = ["milk", "oat milk", "oat", "Eggs", "eggplant", "salt", "Sea salt", "fresh", "parmigiano", "parmigiana", "sugar", "Sugar"];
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
