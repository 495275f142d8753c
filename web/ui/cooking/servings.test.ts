import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { methodSearchText, orderIngredientsByMention, parseServingsCount, scaleIngredientLine } from "./servings.ts";

test.each([
  ["4-6", 4],
  ["Serves 8", 8],
  ["", undefined],
  [null, undefined],
  [undefined, undefined],
  ["a few", undefined],
  ["makes 012 rolls", 12],
  ["9".repeat(400), undefined],
])("parseServingsCount(%j) is %j", (text, count) => {
  expect(parseServingsCount(text)).toBe(count);
});

describe("scaleIngredientLine", () => {
  test.each([
    ["quantity, unit and name from the parser", "2 cups flour", 4, 6, "3 cup Flour"],
    ["a fraction", "1 cup sugar", 2, 1, "½ cup Sugar"],
    ["the description in parentheses, notes left out", "2 onions, diced (large)", 2, 4, "4 Onions (diced)"],
    ["a to-taste line has no quantity", "Salt, to taste", 2, 4, "Salt, to taste"],
    ["equal servings", "2 cups flour", 4, 4, "2 cups flour"],
    ["from 0", "2 cups flour", 0, 4, "2 cups flour"],
    ["to a negative count", "2 cups flour", 4, -1, "2 cups flour"],
    ["a quantity of 0", "0 cups flour", 2, 4, "0 cups flour"],
    ["not a number", "2 cups flour", Number.NaN, 4, "2 cups flour"],
  ])("%s", (_name, line, from, to, expected) => {
    expect(scaleIngredientLine(line, from, to)).toBe(expected);
  });
});

describe("orderIngredientsByMention", () => {
  const rows = (...items: string[]) => items.map((item, id) => ({ id, item }));
  const order = (items: string[], html: string | null) => orderIngredientsByMention(rows(...items), html).map((row) => row.item);

  test.each([
    ["by first mention of the whole name", ["1 cup sugar", "2 eggs", "Flour"], "<p>Beat the eggs</p><p>Add flour and sugar</p>", ["2 eggs", "Flour", "1 cup sugar"]],
    ["a name of one character goes last", ["x", "salt"], "<p>x and salt</p>", ["salt", "x"]],
    ["a word of the name when the whole is absent", ["Red onion", "Garlic"], "<li>Fry garlic, then the onion</li>", ["Garlic", "Red onion"]],
    ["ties keep their order, unmentioned ones too", ["Pepper", "Thyme", "Salt", "Cumin"], "<p>salt</p>", ["Salt", "Pepper", "Thyme", "Cumin"]],
    ["tags are blanks, not text", ["Bold", "Salt"], "<b>salt</b> then bold", ["Salt", "Bold"]],
    ["no method keeps the lines", ["Salt", "Flour"], null, ["Salt", "Flour"]],
  ])("%s", (_name, items, html, expected) => {
    expect(order(items, html)).toEqual(expected);
  });

  test("no lines give no lines", () => {
    expect(orderIngredientsByMention([], "<p>salt</p>")).toEqual([]);
  });
});

test("the tag scan gives what the tag pattern gives", () => {
  const piece = fc.constantFrom("<", ">", "a", "B", " ", "<b>", "<>", "x<y");
  fc.assert(
    fc.property(fc.array(piece, { maxLength: 20 }).map((p) => p.join("")), (html) => {
      expect(methodSearchText(html)).toBe(html.toLowerCase().replace(/<[^>]+>/g, " "));
    }),
    { numRuns: 3000 },
  );
});
