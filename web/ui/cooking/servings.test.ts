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
    ["the unit follows the new amount", "2 cups flour", 4, 6, "3 cups flour"],
    ["a fraction, and a singular unit", "1 cup sugar", 2, 1, "½ cup sugar"],
    ["a counted unit takes its plural", "1 clove garlic", 1, 3, "3 cloves garlic"],
    ["a written unit becomes its canonical form", "1 tablespoon olive oil, divided", 1, 3, "3 tbsp olive oil, divided"],
    ["a glued unit", "200g flour", 2, 3, "300 g flour"],
    ["a range scales both bounds", "4-6 large eggs", 2, 4, "8–12 large eggs"],
    ["a range with to", "2 to 3 cloves garlic", 1, 2, "4–6 cloves garlic"],
    ["a mixed number is one amount, not a range", "1-3/4 cups flour", 1, 2, "3½ cups flour"],
    ["a size after the unit stays", "2 cans (14 oz) tomatoes", 2, 4, "4 cans (14 oz) tomatoes"],
    ["a size before the unit stays", "1 (14 oz) can tomatoes", 2, 4, "2 (14 oz) cans tomatoes"],
    ["notes and cutting words stay as written", "2 onions, diced (large)", 2, 4, "4 onions, diced (large)"],
    ["a multiplier stays as written", "2 x 400g tins tomatoes", 1, 2, "4 x 400g tins tomatoes"],
    ["a to-taste line has no quantity", "Salt, to taste", 2, 4, "Salt, to taste"],
    ["both amounts joined by plus", "1 cup plus 2 tablespoons flour", 1, 2, "2 cups plus 4 tbsp flour"],
    ["both amounts joined by and", "1 cup and 2 tbsp milk", 2, 3, "1½ cups and 3 tbsp milk"],
    ["both amounts joined by a plus sign, the second a fraction", "2 tbsp + ½ tsp salt", 1, 2, "4 tbsp + 1 tsp salt"],
    ["pounds and ounces", "1 lb 4 oz beef", 1, 2, "2 lb 8 oz beef"],
    ["kilograms and grams", "1 kg 200 g potatoes", 2, 1, "0.5 kg 100 g potatoes"],
    ["a second amount that cannot be scaled leaves the line as written, marked", "1 cup and 2 eggs", 1, 2, "1 cup and 2 eggs (not scaled)"],
    ["more for dusting is no amount", "1 cup plus more flour for dusting", 1, 2, "2 cups plus more flour for dusting"],
    ["a number inside the name is no second amount", "1 cup 2% milk", 1, 2, "2 cups 2% milk"],
    ["scaled grams round to whole grams", "800 g crushed tomatoes", 3, 4, "1070 g crushed tomatoes"],
    ["scaled grams below ten keep a tenth", "7 g yeast", 3, 2, "4.7 g yeast"],
    ["scaled millilitres round to whole millilitres", "100 ml cream", 3, 2, "67 ml cream"],
    ["scaled litres keep two decimals", "1 L stock", 3, 4, "1.33 L stock"],
    ["cups and spoons keep fractions", "1 cup rice", 3, 4, "1⅓ cups rice"],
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
    ["a joining word of a name places nothing", ["2 lemons", "3 eggs", "Salt and pepper to taste"], "<p>Zest the lemons and beat the eggs.</p><p>Season.</p>", ["2 lemons", "3 eggs", "Salt and pepper to taste"]],
    ["a name inside another word is no mention", ["Pasta", "Olive oil"], "<p>Boil the pasta.</p><p>Dress with olive oil.</p>", ["Pasta", "Olive oil"]],
    ["a word of the name counts only whole, in its forms", ["Chilli", "Rice", "Pepper"], "<p>Skip the pepperoni; cook the rice, then the red peppers and chillies</p>", ["Rice", "Pepper", "Chilli"]],
    ["a plural in -ies of a name in -i, and back", ["Chili", "2 limes", "Dried chilies"], "<p>Squeeze the limes over the chilies; a chili more if you like</p>", ["2 limes", "Chili", "Dried chilies"]],
    ["whole words past the ASCII letters", ["Crème fraîche", "Œufs"], "<p>Battre les œufs, puis la crème fraîche</p>", ["Œufs", "Crème fraîche"]],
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
