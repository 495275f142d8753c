import fc from "fast-check";
import { describe, expect, test } from "vitest";
import type { ParsedIngredient } from "./types.ts";
import { unitInfo } from "./units.ts";
import { WS, isWhiteSpace, pattern } from "./text.ts";
import {
  NAME_FIRST_AMOUNT,
  NAME_FIRST_FRACTION,
  OR_SPLIT,
  SECTION_HEADER,
  TRAILING_HANDFUL,
  extractNotes,
  isToTasteLine,
  parseIngredient,
  parseQuantity,
  parseUnit,
  splitAlternatives,
  splitAtSlashes,
  splitDescription,
  stripDualMeasure,
} from "./parse.ts";
import { UNIT_ALIASES } from "./units.ts";
import { combineQuantities, formatCombinedQuantity } from "./quantity.ts";

type Expected = Omit<ParsedIngredient, "original">;

/** Every field compared: the same set of keys, quantitySI within a tolerance, the rest exactly. */
function expectParsed(line: string, expected: Expected, original = line): void {
  const actual = parseIngredient(line);
  const { quantitySI, ...rest } = actual;
  const { quantitySI: expectedSI, ...expectedRest } = expected;
  expect(rest).toStrictEqual({ ...expectedRest, original });
  if (expectedSI === undefined) expect(quantitySI).toBeUndefined();
  else expect(quantitySI).toBeCloseTo(expectedSI, 6);
}

const ml = (quantity: number, unit: string, quantitySI: number) =>
  ({ quantity, unit, quantitySI, unitSI: "ml", unitCategory: "volume" }) as const;
const grams = (quantity: number, unit: string, quantitySI: number) =>
  ({ quantity, unit, quantitySI, unitSI: "g", unitCategory: "weight" }) as const;

describe("parseIngredient", () => {
  test.each<[string, string, Expected]>([
    ["quantity, plural unit, name", "2 cups flour", { ...ml(2, "cup", 473.176), name: "Flour" }],
    ["whole number and fraction", "1 1/2 tsp salt", { ...ml(1.5, "tsp", 7.3935), name: "Salt" }],
    ["whole & fraction", "1 & 1/2 cups milk", { ...ml(1.5, "cup", 354.882), name: "Milk" }],
    ["whole & fraction character", "1 & ½ cups milk", { ...ml(1.5, "cup", 354.882), name: "Milk" }],
    ["fraction character glued to the number", "1½ cups milk", { ...ml(1.5, "cup", 354.882), name: "Milk" }],
    ["range with hyphen: upper bound", "3-4 cups water", { quantityLower: 3, ...ml(4, "cup", 946.352), name: "Water" }],
    ["range with en dash", "3–4 cups water", { quantityLower: 3, ...ml(4, "cup", 946.352), name: "Water" }],
    ["range with em dash and blanks", "3 — 4 cups water", { quantityLower: 3, ...ml(4, "cup", 946.352), name: "Water" }],
    ["hyphenated mixed number", "1-1/2 cups water", { ...ml(1.5, "cup", 354.882), name: "Water" }],
    ["range without unit", "2-3 large eggs", { quantityLower: 2, quantity: 3, name: "Large eggs" }],
    ["capital T is a tablespoon", "3 T sugar", { ...ml(3, "tbsp", 44.361), name: "Sugar" }],
    ["small t is a teaspoon", "3 t sugar", { ...ml(3, "tsp", 14.787), name: "Sugar" }],
    ["two-word unit", "2 fl oz cream", { ...ml(2, "fl oz", 59.148), name: "Cream" }],
    ["unit with a full stop", "2 lb. ground beef", { ...grams(2, "lb", 907.184), name: "Ground beef" }],
    ["second measure after a slash goes", "200g/7oz plain flour", { ...grams(200, "g", 200), name: "Plain flour" }],
    ["dual measure with a fluid ounce fraction", "100ml/3½fl oz stock", { ...ml(100, "ml", 100), name: "Stock" }],
    ["glued metric unit", "500ml water", { ...ml(500, "ml", 500), name: "Water" }],
    ["glued unit before a capitalised word", "250gFlour", { ...grams(250, "g", 250), name: "Flour" }],
    ["glued litre in lower case", "2l milk", { ...ml(2, "L", 2000), name: "Milk" }],
    ["hash is a pound", "1 # butter", { ...grams(1, "lb", 453.592), name: "Butter" }],
    ["double quote is an inch", '2" piece ginger', { quantity: 2, unit: "inch", quantitySI: 5.08, unitSI: "count", unitCategory: "length", name: "Piece ginger" }],
    ["of after the unit is dropped", "1 cup of sugar", { ...ml(1, "cup", 236.588), name: "Sugar" }],
    ["comma part becomes the description", "2 onions, finely chopped", { quantity: 2, name: "Onions", description: "finely chopped" }],
    ["comma with nothing after it stays in the name", "2 onions,", { quantity: 2, name: "Onions," }],
    ["zero is a quantity and gets SI values", "0 g salt", { ...grams(0, "g", 0), name: "Salt" }],
    ["decimal quantity", "1.25 kg potatoes", { ...grams(1.25, "kg", 1250), name: "Potatoes" }],
    ["count unit gets SI values in the general form", "2 cloves garlic (minced)", { quantity: 2, unit: "clove", quantitySI: 2, unitSI: "count", unitCategory: "count", name: "Garlic", notes: "minced" }],
    ["plural special unit", "2 pinches salt", { quantity: 2, unit: "pinch", quantitySI: 2, unitSI: "count", unitCategory: "special", name: "Salt" }],

    ["to taste after a comma", "Salt, to taste", { unit: "to-taste", unitCategory: "special", name: "Salt" }],
    ["to taste without a comma keeps the whole line", "Salt and pepper to taste", { unit: "to-taste", unitCategory: "special", name: "Salt and pepper to taste" }],
    ["as needed is to taste", "flour, as needed", { unit: "to-taste", unitCategory: "special", name: "Flour" }],
    ["for serving is to taste", "Olive oil for serving", { unit: "to-taste", unitCategory: "special", name: "Olive oil for serving" }],
    ["to taste line beginning with a comma keeps all of it", ", to taste", { unit: "to-taste", unitCategory: "special", name: ", to taste" }],
    ["a line beginning with a digit is never to taste", "2 tbsp oil for frying", { ...ml(2, "tbsp", 29.574), name: "Oil for frying" }],

    ["a pinch of, with description", "a pinch of salt, sifted", { unit: "pinch", unitCategory: "special", name: "Salt", description: "sifted" }],
    ["a small handful of", "A small handful of parsley, chopped", { unit: "handful", unitCategory: "special", name: "Parsley", description: "chopped" }],
    ["trailing handful", "Basil a handful, torn", { unit: "handful", unitCategory: "special", name: "Basil", description: "torn" }],
    ["trailing handful without description", "mint leaves a handful", { unit: "handful", unitCategory: "special", name: "Mint leaves" }],

    ["large cloves garlic", "2 large cloves garlic, crushed", { quantity: 2, unit: "clove", unitCategory: "count", name: "Garlic", description: "crushed" }],
    ["garlic cloves", "3 Garlic cloves", { quantity: 3, unit: "clove", unitCategory: "count", name: "Garlic" }],
    ["garlic with an empty comma part", "1 clove garlic,", { quantity: 1, unit: "clove", unitCategory: "count", name: "Garlic", description: "" }],

    ["slices with an adjective and a description", "2 thick slices of bread, toasted", { quantity: 2, unit: "slice", unitCategory: "count", name: "Bread", description: "thick, toasted" }],
    ["slices without adjective", "3 slices bacon", { quantity: 3, unit: "slice", unitCategory: "count", name: "Bacon" }],

    ["name first with unit", "Vanilla extract 1 tsp", { ...ml(1, "tsp", 4.929), name: "Vanilla extract" }],
    ["name first with decimal comma", "Flour 1,5 kg", { ...grams(1.5, "kg", 1500), name: "Flour" }],
    ["name first with fraction character", "Sugar ½", { quantity: 0.5, name: "Sugar" }],
    ["name first loses its comma part", "Parmesan 50 g, grated", { ...grams(50, "g", 50), name: "Parmesan" }],
    ["name first without unit", "eggs 3", { quantity: 3, name: "Eggs" }],
    ["name first keeps a written form that is no unit", "Milk 1 l", { quantity: 1, unit: "l", name: "Milk" }],

    ["can with a size in ounces: the size is described", "1 (14.5 oz) can diced tomatoes, drained", { quantity: 1, unit: "can", unitCategory: "count", name: "Diced tomatoes", description: "14.5 oz, drained" }],
    ["tins with a size in grams after the unit", "2 tins (400g) chickpeas", { quantity: 2, unit: "can", unitCategory: "count", name: "Chickpeas", description: "400g" }],
    ["cans with the size elsewhere on the line", "2 cans tomatoes (14 oz each)", { quantity: 2, unit: "can", unitCategory: "count", name: "Tomatoes" }],
    ["can sized in litres is a sized can too", "1 (1 L) can tomatoes", { quantity: 1, unit: "can", unitCategory: "count", name: "Tomatoes", description: "1 L" }],

    ["size after a count is described, note kept", "4 (6 oz) salmon fillets (skin on)", { quantity: 4, name: "Salmon fillets", description: "6 oz", notes: "skin on" }],
    ["package size elsewhere is dropped", "1 cup crushed tomatoes (14 oz)", { ...ml(1, "cup", 236.588), name: "Crushed tomatoes" }],
    ["underscore note", "1/2 cup _optional_ raisins", { ...ml(0.5, "cup", 118.294), name: "Raisins", notes: "optional" }],
    ["parenthesis notes come before underscore notes", "1 cup _sifted_ flour (plain) (or cake flour)", { ...ml(1, "cup", 236.588), name: "Flour", notes: "plain; or cake flour; sifted" }],
    ["nothing but a note: the line is the name", "(optional)", { name: "(optional)", notes: "optional" }],
    ["blank notes are left out", "1 cup ( ) sugar", { ...ml(1, "cup", 236.588), name: "Sugar" }],

    ["or gives an alternative", "butter or margarine", { name: "Butter", alternatives: ["margarine"] }],
    ["or after quantity and unit", "2 lb chicken thighs or breasts", { ...grams(2, "lb", 907.184), name: "Chicken thighs", alternatives: ["breasts"] }],
    ["slash gives an alternative", "2 cups chicken stock / broth", { ...ml(2, "cup", 473.176), name: "Chicken stock", alternatives: ["broth"] }],
    ["slash alternatives come before the or alternative", "1 cup stock or vegetable broth / milk", { ...ml(1, "cup", 236.588), name: "Stock", alternatives: ["milk", "vegetable broth"] }],
    ["every slash part is an alternative", "1 cup stock / water / milk or cream", { ...ml(1, "cup", 236.588), name: "Stock", alternatives: ["water", "milk or cream"] }],
    ["one short word after or is no alternative", "100 ml milk or cream", { ...ml(100, "ml", 100), name: "Milk or cream" }],
    ["a short capitalised word after or is one", "butter or Flora", { name: "Butter", alternatives: ["Flora"] }],
    ["word after or beginning with a letter and or", "beef or pork", { name: "Beef or pork" }],
    ["word before or ending in or and a letter", "pork or chicken", { name: "Pork or chicken" }],
    ["paired adjectives are no alternative", "2 tbsp sweet or hot paprika", { ...ml(2, "tbsp", 29.574), name: "Sweet or hot paprika" }],

    ["section header ending with a colon is not capitalised", "Marinade:", { name: "Marinade:" }],
    ["section header by its words is not capitalised", "garnish", { name: "garnish" }],
    ["For followed by a name is no header", "for the sauce", { name: "For the sauce" }],
    ["any line ending with a colon is a header", "2 cups flour:", { name: "2 cups flour:" }],
    ["quantity and unit without a name", "2 cups", { ...ml(2, "cup", 473.176), name: "" }],
    ["no quantity in front: the whole line is the name", "Juice of lemon", { name: "Juice of lemon" }],
    ["zero denominator is not a fraction", "1 1/0 cup x", { quantity: 1, name: "1/0 cup x" }],
    ["a fraction with a zero denominator is no amount at all", "3/0 cups", { name: "3/0 cups" }],
  ])("%s: %j", (_rule, line, expected) => {
    expectParsed(line, expected);
  });

  test.each<[string, string, Expected, string]>([
    ["empty line", "", { name: "" }, ""],
    ["blank line, no-break spaces included", " \u00a0\t ", { name: "" }, ""],
    ["Unicode blanks are trimmed", "\u2003 2 cups flour\u00a0", { ...ml(2, "cup", 473.176), name: "Flour" }, "2 cups flour"],
    ["no-break space between number and unit", "2\u00a0cups\u00a0flour", { ...ml(2, "cup", 473.176), name: "Flour" }, "2\u00a0cups\u00a0flour"],
  ])("%s", (_rule, line, expected, original) => {
    expectParsed(line, expected, original);
  });

  // Faults the plain rules would have: a unit letter followed by more capitals read as a
  // litre or gram, numbers too long for a double taken as Infinity, and a sign dropped.
  test.each<[string, string, Expected]>([
    ["LB is a pound, not a litre", "2 LB ground beef", { ...grams(2, "lb", 907.184), name: "Ground beef" }],
    ["LBS is a pound", "2 LBS ground beef", { ...grams(2, "lb", 907.184), name: "Ground beef" }],
    ["LARGE is no litre", "1 LARGE onion", { quantity: 1, name: "LARGE onion" }],
    ["GREEN is no gram", "2 GREEN peppers", { quantity: 2, name: "GREEN peppers" }],
    ["GALLONS is a gallon, not a gram", "2 GALLONS water", { ...ml(2, "gallon", 7570.82), name: "Water" }],
    ["unit in capitals before a blank is still a unit", "3 OZ cheese", { ...grams(3, "oz", 85.0485), name: "Cheese" }],
    ["number too large is no quantity", `${"9".repeat(400)} cups flour`, { name: `${"9".repeat(400)} cups flour` }],
    ["name-first number too large is no quantity", `Flour ${"9".repeat(400)} g`, { name: `Flour ${"9".repeat(400)} g` }],
    ["slices with too large a count", `${"9".repeat(400)} slices bread`, { name: `${"9".repeat(400)} slices bread` }],
    ["fraction with a huge denominator is no amount", `3/${"9".repeat(400)} cup`, { name: `3/${"9".repeat(400)} cup` }],
    ["fraction of two huge numbers is no quantity", `${"9".repeat(400)}/${"9".repeat(400)} cup`, { name: `${"9".repeat(400)}/${"9".repeat(400)} cup` }],
    ["SI overflow leaves the SI fields out", `${"9".repeat(305)} gallons`, { quantity: Number("9".repeat(305)), unit: "gallon", name: "" }],
    ["a minus sign is no part of the quantity", "-2 cups flour", { name: "-2 cups flour" }],
    ["a plus sign is no part of the quantity", "+2 cups flour", { name: "+2 cups flour" }],
  ])("%s", (_rule, line, expected) => {
    expectParsed(line, expected);
  });

  // Lines as recipe sites write them, which lost their amount or unit to a narrower rule.
  test.each<[string, string, Expected]>([
    ["a line beginning with a fraction character is never to taste", "⅓ tsp flaky salt, more to taste", { ...ml(1 / 3, "tsp", 4.929 / 3), name: "Flaky salt", description: "more to taste" }],
    ["glyph line for serving", "½ cup parmesan, for serving", { ...ml(0.5, "cup", 118.294), name: "Parmesan", description: "for serving" }],
    ["glyph line as needed, without a comma", "⅛ teaspoon salt as needed", { ...ml(0.125, "tsp", 0.616125), name: "Salt as needed" }],
    ["mixed number with a glyph, for frying", "1½ tbsp oil for frying", { ...ml(1.5, "tbsp", 22.1805), name: "Oil for frying" }],

    ["range in words: upper bound", "2 to 3 tablespoons butter", { quantityLower: 2, ...ml(3, "tbsp", 44.361), name: "Butter" }],
    ["range in words without unit", "3 to 5 carrots", { quantityLower: 3, quantity: 5, name: "Carrots" }],
    ["range word in capitals", "1 TO 2 cups stock", { quantityLower: 1, ...ml(2, "cup", 473.176), name: "Stock" }],
    ["range in words from a glyph", "½ to 1 tsp chilli flakes", { quantityLower: 0.5, ...ml(1, "tsp", 4.929), name: "Chilli flakes" }],
    ["range in words from a mixed number", "1 1/2 to 2 cups flour", { quantityLower: 1.5, ...ml(2, "cup", 473.176), name: "Flour" }],
    ["range in words up to a glyph mixed number", "3 to 4½ cups water", { quantityLower: 3, ...ml(4.5, "cup", 1064.646), name: "Water" }],
    ["range of slash fractions", "1/3-1/2 lb green beans", { quantityLower: 1 / 3, ...grams(0.5, "lb", 226.796), name: "Green beans" }],
    ["range from a glyph mixed number", "2½-3 cups stock", { quantityLower: 2.5, ...ml(3, "cup", 709.764), name: "Stock" }],
    ["range with an en dash between glyph mixed numbers", "1½–2½ cups rice", { quantityLower: 1.5, ...ml(2.5, "cup", 591.47), name: "Rice" }],
    ["range with an em dash between glyphs", "¼—½ tsp salt", { quantityLower: 0.25, ...ml(0.5, "tsp", 2.4645), name: "Salt" }],
    ["range of slash fractions with blanks", "1/2 - 3/4 cup milk", { quantityLower: 0.5, ...ml(0.75, "cup", 177.441), name: "Milk" }],
    ["range from a mixed number", "2 1/2-3 cups stock", { quantityLower: 2.5, ...ml(3, "cup", 709.764), name: "Stock" }],
    ["range up to a glyph mixed number, unit glued", "1-1½cups sugar", { quantityLower: 1, ...ml(1.5, "cup", 354.882), name: "Sugar" }],
    ["to starting a word is no range", "2 tomatoes", { quantity: 2, name: "Tomatoes" }],

    ["second measure in pints", "250ml/½ pint stock", { ...ml(250, "ml", 250), name: "Stock" }],
    ["first measure in litres, second in pints", "2 litres/3½ pints water", { ...ml(2, "L", 2000), name: "Water" }],
    ["first measure in tablespoons", "1 tbsp/15ml vinegar", { ...ml(1, "tbsp", 14.787), name: "Vinegar" }],
    ["first measure in cups, blank after the slash", "1 cup/ 250 ml milk", { ...ml(1, "cup", 236.588), name: "Milk" }],
    ["first measure a glyph in pints", "½ pint/300ml double cream", { ...ml(0.5, "pint", 236.588), name: "Double cream" }],
    ["two-word first measure", "2 fl oz/60ml cream", { ...ml(2, "fl oz", 59.148), name: "Cream" }],
    ["second measure in gallons, not grams", "4 L/1 gallon water", { ...ml(4, "L", 4000), name: "Water" }],
    ["second measure in ounces written out", "200g/7 ounces sugar", { ...grams(200, "g", 200), name: "Sugar" }],
    ["second measure with a trailing full stop", "450g/1 lb. beef", { ...grams(450, "g", 450), name: "Beef" }],
    ["slash with blanks on both sides between word units is an alternative", "1 cup / 250 ml milk", { ...ml(1, "cup", 236.588), name: "", alternatives: ["250 ml milk"] }],
  ])("%s: %j", (_rule, line, expected) => {
    expectParsed(line, expected);
  });
});

// Lines as cooks and recipe sites write them, which lost their amount to the plain cascade:
// a word before the amount, the amount after the name, "or" ranges, "juice of" lines, a
// size after a count, a word between amount and unit, a second measure marked as rounded.
describe("amounts in other places", () => {
  const counted = (quantity: number, unit: string) => ({ quantity, unit, quantitySI: quantity, unitSI: "count", unitCategory: "count" }) as const;
  // A pack of a stated size: counted, without SI values of its own.
  const pack = (quantity: number, unit: string) => ({ quantity, unit, unitCategory: "count" }) as const;

  test.each<[string, string, Expected]>([
    ["about", "About 3 cups stock", { ...ml(3, "cup", 709.764), name: "Stock", description: "about" }],
    ["about in lower case, fraction character", "about ⅓ cup sugar", { ...ml(1 / 3, "cup", 236.588 / 3), name: "Sugar", description: "about" }],
    ["about before a mixed number", "About 1 1/2 cups milk", { ...ml(1.5, "cup", 354.882), name: "Milk", description: "about" }],
    ["approximately before a range", "Approximately 2-3 lb shrimp", { quantityLower: 2, ...grams(3, "lb", 1360.776), name: "Shrimp", description: "approximately" }],
    ["approx. glued to a metric unit", "Approx. 200g spinach", { ...grams(200, "g", 200), name: "Spinach", description: "approx." }],
    ["generous", "Generous ½ cup cream", { ...ml(0.5, "cup", 118.294), name: "Cream", description: "generous" }],
    ["scant in capitals", "SCANT 1 TSP SALT", { ...ml(1, "tsp", 4.929), name: "SALT", description: "scant" }],
    ["heaping", "Heaping 1/4 cup cocoa", { ...ml(0.25, "cup", 59.147), name: "Cocoa", description: "heaping" }],
    ["additional, with a comma part", "Additional 2 tbsp sugar, for dusting", { ...ml(2, "tbsp", 29.574), name: "Sugar", description: "additional, for dusting" }],
    ["extra before an amount", "Extra 2 tbsp butter", { ...ml(2, "tbsp", 29.574), name: "Butter", description: "extra" }],
    ["a tilde", "~2 cups flour", { ...ml(2, "cup", 473.176), name: "Flour", description: "~" }],
    ["an article and a qualifier", "A generous ½ cup cream", { ...ml(0.5, "cup", 118.294), name: "Cream", description: "generous" }],
    ["an article before an amount and unit", "A ½ cup milk", { ...ml(0.5, "cup", 118.294), name: "Milk" }],
    ["an article before a sized pack is one pack", "An 8-ounce package cream cheese", { ...pack(1, "pkg"), name: "Cream cheese", description: "8-ounce" }],
    ["an article before a spaced size and a pack", "an 8 oz package cream cheese", { ...pack(1, "pkg"), name: "Cream cheese", description: "8 oz" }],
    ["an article before a hyphenated size", "A 3-pound chicken", { quantity: 1, name: "Chicken", description: "3-pound" }],
    ["an article before a range and unit", "a 3 or 4 pound chicken", { quantityLower: 3, ...grams(4, "lb", 1814.368), name: "Chicken" }],
    ["a number word before a sized pack", "Two 15-ounce cans chickpeas", { ...pack(2, "can"), name: "Chickpeas", description: "15-ounce" }],
    ["number words as a range", "One or two lemons", { quantityLower: 1, quantity: 2, name: "Lemons" }],
    ["half an", "Half an onion, diced", { quantity: 0.5, name: "Onion", description: "diced" }],
    ["a word that only begins with an article letter", "A1 sauce", { name: "A1 sauce" }],
    ["an article before no amount", "An onion", { name: "An onion" }],
    ["extra before no amount stays in the name", "Extra virgin olive oil", { name: "Extra virgin olive oil" }],
    ["a leading word before the line is to taste", "About 1 cup oil for frying", { ...ml(1, "cup", 236.588), name: "Oil for frying", description: "about" }],

    ["name, amount and a long unit", "Butter, 4 tablespoons", { ...ml(4, "tbsp", 59.148), name: "Butter" }],
    ["name, fraction character and unit", "Ice water, ½ cup", { ...ml(0.5, "cup", 118.294), name: "Ice water" }],
    ["name, slash fraction and unit", "Ice water, 1/2 cup", { ...ml(0.5, "cup", 118.294), name: "Ice water" }],
    ["name, mixed number with a fraction character", "Flour, 2 ½ cups", { ...ml(2.5, "cup", 591.47), name: "Flour" }],
    ["name, unit with a stop, then a description", "Butter, 4 Tbsp., softened", { ...ml(4, "tbsp", 59.148), name: "Butter", description: "softened" }],
    ["name, count unit, description", "Parsley, 1 bunch, chopped", { ...counted(1, "bunch"), name: "Parsley", description: "chopped" }],
    ["name, qualifier, amount", "Milk, about 1 cup", { ...ml(1, "cup", 236.588), name: "Milk", description: "about" }],
    ["name, a range without unit", "Eggs, 2-3", { quantityLower: 2, quantity: 3, name: "Eggs" }],
    ["name, amount and a word that is no unit", "Eggs, 3 large", { quantity: 3, name: "Eggs", description: "large" }],
    ["name and amount without a comma", "Eggs, 2", { quantity: 2, name: "Eggs" }],
    ["name with a short unit and a comma", "Salt, 1 tsp", { ...ml(1, "tsp", 4.929), name: "Salt" }],
    ["the amount after a second comma", "Pepper, freshly ground, 1 tsp", { ...ml(1, "tsp", 4.929), name: "Pepper", description: "freshly ground" }],
    ["a long unit after a second comma", "Onion, red, 1 medium", { quantity: 1, name: "Onion", description: "red, medium" }],
    ["name then any unit without a comma", "Butter 4 tablespoons", { ...ml(4, "tbsp", 59.148), name: "Butter" }],
    ["name then a mixed number and unit, then a description", "Cream 1 1/2 cups, whipped", { ...ml(1.5, "cup", 354.882), name: "Cream", description: "whipped" }],
    ["name with a digit, then the amount", "A1 steak sauce, 2 tbsp", { ...ml(2, "tbsp", 29.574), name: "A1 steak sauce" }],
    ["name then to taste keeps a clean name", "Lemon juice, to taste", { unit: "to-taste", unitCategory: "special", name: "Lemon juice" }],
    ["trailing handful keeps a clean name", "Parsley, a handful", { unit: "handful", unitCategory: "special", name: "Parsley" }],

    ["or range without unit", "3 or 4 shallots", { quantityLower: 3, quantity: 4, name: "Shallots" }],
    ["or range in capitals", "3 OR 4 shallots", { quantityLower: 3, quantity: 4, name: "Shallots" }],
    ["or range with a unit", "1 or 2 cups stock", { quantityLower: 1, ...ml(2, "cup", 473.176), name: "Stock" }],
    ["or range from a fraction character", "½ or 1 tsp chilli flakes", { quantityLower: 0.5, ...ml(1, "tsp", 4.929), name: "Chilli flakes" }],
    ["or range from a mixed number", "1 1/2 or 2 cups flour", { quantityLower: 1.5, ...ml(2, "cup", 473.176), name: "Flour" }],
    ["or range with a glyph mixed number", "1½ or 2 lb beef", { quantityLower: 1.5, ...grams(2, "lb", 907.184), name: "Beef" }],
    ["or range and an alternative", "2 or 3 shallots / 1 onion", { quantityLower: 2, quantity: 3, name: "Shallots", alternatives: ["1 onion"] }],
    ["or before no amount is no range", "2 or more eggs", { quantity: 2, name: "Or more eggs" }],

    ["juice of", "Juice of 1 lemon", { quantity: 1, name: "Lemon", description: "juice" }],
    ["juice of an or range", "Juice of 1 or 2 lemons", { quantityLower: 1, quantity: 2, name: "Lemons", description: "juice" }],
    ["juice of a fraction character", "Juice of ½ lime", { quantity: 0.5, name: "Lime", description: "juice" }],
    ["juice of half a", "Juice of half a lemon", { quantity: 0.5, name: "Lemon", description: "juice" }],
    ["zest of, with a comma part", "Zest of 1 orange, finely grated", { quantity: 1, name: "Orange", description: "zest, finely grated" }],
    ["several words before of", "Finely grated zest of 2 oranges", { quantity: 2, name: "Oranges", description: "finely grated zest" }],
    ["juice and zest of", "Juice and zest of 1 lime", { quantity: 1, name: "Lime", description: "juice and zest" }],
    ["of in capitals", "JUICE OF 2 LIMES", { quantity: 2, name: "LIMES", description: "JUICE" }],
    ["leaves from a count unit", "Leaves from 4 sprigs thyme", { ...counted(4, "sprig"), name: "Thyme", description: "leaves" }],
    ["seeds from a fraction", "Seeds from 1/2 vanilla pod", { quantity: 0.5, name: "Vanilla pod", description: "seeds" }],
    ["juice of with a note", "Juice of 2 limes (about 1/4 cup)", { quantity: 2, name: "Limes", description: "juice", notes: "about 1/4 cup" }],
    ["juice without of", "Juice 1 lemon", { quantity: 1, name: "Lemon", description: "juice" }],
    ["zest and juice without of", "Zest and juice ½ orange", { quantity: 0.5, name: "Orange", description: "zest and juice" }],
    ["a word that only begins like a fruit part is no such line", "Juicy 2 peaches", { name: "Juicy 2 peaches" }],

    ["hyphenated size in parentheses", "1 (14-ounce) can tomatoes", { ...pack(1, "can"), name: "Tomatoes", description: "14-ounce" }],
    ["spaced size in parentheses", "1 (14 oz) can tomatoes", { ...pack(1, "can"), name: "Tomatoes", description: "14 oz" }],
    ["size glued to the count", "1(14oz) can tomatoes", { ...pack(1, "can"), name: "Tomatoes", description: "14oz" }],
    ["size with a stop after the unit", "1 (15-oz.) can chickpeas, drained", { ...pack(1, "can"), name: "Chickpeas", description: "15-oz., drained" }],
    ["hyphenated size without parentheses", "1 28-ounce can crushed tomatoes", { ...pack(1, "can"), name: "Crushed tomatoes", description: "28-ounce" }],
    ["spaced size before a pack", "1 14.5 oz can tomatoes", { ...pack(1, "can"), name: "Tomatoes", description: "14.5 oz" }],
    ["size after the pack", "1 can (15 ounces) black beans", { ...pack(1, "can"), name: "Black beans", description: "15 ounces" }],
    ["size and no pack", "2 (6 oz) salmon fillets", { quantity: 2, name: "Salmon fillets", description: "6 oz" }],
    ["hyphenated size and no pack", "2 (6-ounce) salmon fillets", { quantity: 2, name: "Salmon fillets", description: "6-ounce" }],
    ["pound bag, no blank", "1(2 pound) bag flour", { ...pack(1, "bag"), name: "Flour", description: "2 pound" }],
    ["pound bag, hyphen", "1 (2-pound) bag flour", { ...pack(1, "bag"), name: "Flour", description: "2-pound" }],
    ["pound bag, short unit", "1 (2 lb) bag flour", { ...pack(1, "bag"), name: "Flour", description: "2 lb" }],
    ["plural packs", "2 (8 ounce) packages cream cheese, softened", { ...pack(2, "pkg"), name: "Cream cheese", description: "8 ounce, softened" }],
    ["decimal without its zero", "1 (.25 ounce) package active dry yeast", { ...pack(1, "pkg"), name: "Active dry yeast", description: ".25 ounce" }],
    ["fluid ounces", "1 (12 fluid ounce) can evaporated milk", { ...pack(1, "can"), name: "Evaporated milk", description: "12 fluid ounce" }],
    ["a size in inches", "1 (9-inch) unbaked pie shell", { quantity: 1, name: "Unbaked pie shell", description: "9-inch" }],
    ["about inside the parentheses", "1 (about 3 pound) chicken", { quantity: 1, name: "Chicken", description: "about 3 pound" }],
    ["a piece of a size", "2 1-inch pieces ginger", { ...pack(2, "piece"), name: "Ginger", description: "1-inch" }],
    ["times a size", "2 x 400g tins chopped tomatoes", { ...pack(2, "can"), name: "Chopped tomatoes", description: "400g" }],
    ["times sign and a size without a pack", "1 × 2kg chicken", { quantity: 1, name: "Chicken", description: "2kg" }],
    ["a word in parentheses is a note, not a size", "2 (large) eggs", { quantity: 2, name: "Eggs", notes: "large" }],
    ["a range count with a size", "2-3 (6 oz) salmon fillets", { quantityLower: 2, quantity: 3, name: "Salmon fillets", description: "6 oz" }],

    ["heaping between number and unit", "2 heaping tablespoons cocoa", { ...ml(2, "tbsp", 29.574), name: "Cocoa", description: "heaping" }],
    ["heaped with a short unit", "1 heaped tsp Dijon mustard", { ...ml(1, "tsp", 4.929), name: "Dijon mustard", description: "heaped" }],
    ["rounded", "1 rounded teaspoon baking powder", { ...ml(1, "tsp", 4.929), name: "Baking powder", description: "rounded" }],
    ["two words before the unit", "1 very full pint raspberries", { ...ml(1, "pint", 473.176), name: "Raspberries", description: "very full" }],
    ["firmly packed", "1 firmly packed cup brown sugar, sifted", { ...ml(1, "cup", 236.588), name: "Brown sugar", description: "firmly packed, sifted" }],
    ["a size word before a count unit", "1 large can tomatoes", { ...counted(1, "can"), name: "Tomatoes", description: "large" }],
    ["a size word before no unit stays in the name", "3 large eggs", { quantity: 3, name: "Large eggs" }],
    ["a counted unit with nothing after it is the name", "3 whole cloves", { quantity: 3, name: "Whole cloves" }],
    ["a size word and a counted unit with nothing after them are the name", "2 large cloves", { quantity: 2, name: "Large cloves" }],
    ["a word before a volume unit with nothing after it", "2 heaping tablespoons", { ...ml(2, "tbsp", 29.574), name: "", description: "heaping" }],
    ["a hyphen between amount and unit", "3-pound chicken", { ...grams(3, "lb", 1360.776), name: "Chicken" }],

    ["second measure marked as less than", "6 g/<¼ oz salt", { ...grams(6, "g", 6), name: "Salt" }],
    ["second measure marked as more than", "15 g/>½ oz butter", { ...grams(15, "g", 15), name: "Butter" }],
    ["second measure marked as about", "30 ml/~2 tbsp oil", { ...ml(30, "ml", 30), name: "Oil" }],
    ["second measure marked, first in tablespoons", "1 tbsp/<½ oz sugar", { ...ml(1, "tbsp", 14.787), name: "Sugar" }],

    ["decimal without its leading zero", ".5 cup milk", { ...ml(0.5, "cup", 118.294), name: "Milk" }],
    ["a zero denominator is no amount", "1/0 cup", { name: "1/0 cup" }],
  ])("%s: %j", (_rule, line, expected) => {
    expectParsed(line, expected);
  });

  // One rule for every spelling of a count and a size: the same quantity, unit and name.
  test.each([
    ["1 (14-ounce) can tomatoes", "1 (14 ounce) can tomatoes", "1(14 oz) can tomatoes", "1 14-oz can tomatoes", "1 14 oz can tomatoes", "1 can (14 oz) tomatoes", "A 14-ounce can tomatoes", "One 14-ounce can tomatoes"],
    ["3 or 4 shallots", "3-4 shallots", "3 – 4 shallots", "3 to 4 shallots", "3 TO 4 shallots", "Three or four shallots"],
  ])("%s and its other spellings", (...spellings) => {
    const read = spellings.map((line) => {
      const { quantity, quantityLower, unit, name } = parseIngredient(line);
      return { quantity, quantityLower, unit, name };
    });
    for (const other of read.slice(1)) expect(other).toEqual(read[0]);
  });
});

describe("lines read in other places combine with plain ones", () => {
  test.each([
    [["About 2 cups flour", "1 cup flour"], "3 cups"],
    [["Butter, 4 tablespoons", "2 tbsp butter"], "6 tbsp"],
    [["3 or 4 shallots", "2 shallots"], "6"],
    [["Juice of 1 lemon", "1 lemon, zested"], "2"],
    [["1 (14-ounce) can tomatoes", "2 (14 oz) cans tomatoes"], "3 cans"],
    [["2 heaping tablespoons cocoa", "1 tbsp cocoa"], "3 tbsp"],
  ])("%j gives %s", (lines, display) => {
    expect(formatCombinedQuantity(combineQuantities(lines.map((line) => parseIngredient(line))))).toBe(display);
  });
});

describe("parseQuantity", () => {
  test.each<[string, string, number | undefined, string]>([
    ["empty", "   ", undefined, ""],
    ["no number", "salt", undefined, "salt"],
    ["whole & character", "2&¾ x", 2.75, "x"],
    ["whole & zero-denominator fraction falls through to the number", "2 & 1/0 x", 2, "& 1/0 x"],
    ["range keeps the upper bound", "1.5-2.5 kg", 2.5, "kg"],
    ["range followed by a slash is no range", "1 - 3/4 cup", 1, "- 3/4 cup"],
    ["whole and character with a blank", "2 ⅓ cup", 2 + 1 / 3, "cup"],
    ["mixed number with blanks around the slash", "1 3 / 4 cup", 1.75, "cup"],
    ["fraction", "3/4 cup", 0.75, "cup"],
    ["leading zeros", "007 eggs", 7, "eggs"],
    ["comma is no decimal point here", "1,5 kg", 1, ",5 kg"],
    ["Arabic-Indic digits are no number", "٣ cups", undefined, "٣ cups"],
    ["range in words", "2 to 3 tbsp", 3, "tbsp"],
    ["range in words needs a blank after to", "2 tomatoes", 2, "tomatoes"],
    ["to before no amount is no range", "1 to taste", 1, "to taste"],
    ["to at the end is no range", "2 to", 2, "to"],
    ["range of fractions", "1/3-1/2 lb", 0.5, "lb"],
    ["range of glyph mixed numbers", "1½ – 2¼ cups", 2.25, "cups"],
    ["range up to a mixed number", "1-2 1/2 cups", 2.5, "cups"],
    ["hyphenated mixed number is no range", "1-3/4 cup", 1.75, "cup"],
    ["a range with a bad upper bound reads the lower one", "2-x", 2, "-x"],
  ])("%s: %j", (_rule, text, value, remaining) => {
    const result = parseQuantity(text);
    expect(result.remaining).toBe(remaining);
    if (value === undefined) expect(result).not.toHaveProperty("value");
    else expect(result.value).toBeCloseTo(value, 12);
  });

  test("a generated mixed number reads as whole plus fraction", () => {
    fc.assert(
      fc.property(fc.nat(10_000), fc.nat(1000), fc.integer({ min: 1, max: 1000 }), (whole, num, den) => {
        expect(parseQuantity(`${whole} ${num}/${den} cup`)).toEqual({ value: whole + num / den, remaining: "cup" });
      }),
    );
  });
});

describe("parseUnit", () => {
  test.each<[string, string, string | undefined, string]>([
    ["empty", " ", undefined, ""],
    ["metric units first, in their order", "kg potatoes", "kg", "potatoes"],
    ["litre in lower case", "l milk", "L", "milk"],
    ["a prefix followed by a small letter is a word", "large eggs", undefined, "large eggs"],
    ["two-word unit, blanks collapsed in the rest", "fluid  ounces  of\u00a0cream", "fl oz", "of cream"],
    ["one trailing punctuation mark goes", "cups, sifted flour", "cup", "sifted flour"],
    ["pound forms in any case", "LBS. beef", "lb", "beef"],
    ["written form in capitals through lower case", "CUPS flour", "cup", "flour"],
    ["exact form before lower case", "T sugar", "tbsp", "sugar"],
    ["no unit keeps the text as it was", "ripe  bananas", undefined, "ripe  bananas"],
    ["centimetre glued", "2cm", undefined, "2cm"],
    ["centimetre piece", "cm piece ginger", "cm", "piece ginger"],
  ])("%s: %j", (_rule, text, unit, remaining) => {
    const result = parseUnit(text);
    expect(result.remaining).toBe(remaining);
    expect(result.unit).toBe(unit);
  });
});

describe("helpers", () => {
  test.each<[string, string, string, string[]]>([
    ["package sizes are dropped", "1 (14 oz) (400g) (2.5 ml) (1 L) can", "1 can", []],
    ["a size followed by more letters is a note", "1 (14 ozs) can", "1 can", ["14 ozs"]],
    ["nested parentheses: the first close ends the note", "a (b (c) d) e", "a d) e", ["b (c"]],
    ["unclosed parenthesis stays", "a (b c", "a (b c", []],
    ["underscore notes", "_x_ a _y_", "a", ["x", "y"]],
    ["white space runs collapse", " a \u00a0 b ", "a b", []],
  ])("extractNotes %s: %j", (_rule, text, clean, notes) => {
    expect(extractNotes(text)).toEqual({ clean, notes });
  });

  test.each([
    ["first measure glued to its number", "200 g / 7 oz flour", "200g flour"],
    ["every dual measure", "100g/4oz butter and 50g/2oz sugar", "100g butter and 50g sugar"],
    ["fraction second measure", "225g/½lb mince", "225g mince"],
    ["whole and fraction second measure", "350ml/1½ fl oz milk", "350ml milk"],
    ["no second unit, no change", "2 cups / 1 pint", "2 cups / 1 pint"],
    ["number right after a full stop", "approx.200g/7oz flour", "approx.200g flour"],
    ["pound as second measure goes whole", "450g/1lb beef", "450g beef"],
  ])("stripDualMeasure %s", (_rule, text, expected) => {
    expect(stripDualMeasure(text)).toBe(expected);
  });

  test.each([
    ["comma splits", "onion, diced", { cleanName: "onion", description: "diced" }],
    ["first comma only", "a, b, c", { cleanName: "a", description: "b, c" }],
    ["leading comma does not", ", b", { cleanName: ", b" }],
    ["empty after comma does not", "onion,  ", { cleanName: "onion,  " }],
  ])("splitDescription %s", (_rule, text, expected) => {
    expect(splitDescription(text)).toStrictEqual(expected);
  });

  test.each([
    ["or in a word is no split", "flour or cornflour", { main: "flour or cornflour", alternatives: [] }],
    ["slash needs blanks on both sides", "and/or salt", { main: "and/or salt", alternatives: [] }],
    ["phrase anywhere keeps the text", "green or red chilli or Pepper", { main: "green or red chilli or Pepper", alternatives: [] }],
    ["a long single word splits", "milk or buttermilk", { main: "milk", alternatives: ["buttermilk"] }],
  ])("splitAlternatives %s", (_rule, text, expected) => {
    expect(splitAlternatives(text)).toEqual(expected);
  });

  test.each([
    ["to taste without blank", "pepper totaste", true],
    ["as required", "Water as required", true],
    ["deep frying", "oil for deep frying", true],
    ["for alone is not", "oil for the pan", false],
    ["case does not matter", "SALT TO TASTE", true],
    ["leading digit", "1 tsp salt to taste", false],
    ["leading fraction character", "⅓ tsp salt, to taste", false],
    ["leading fraction character after blanks", " ½ cup oil for frying", false],
  ])("isToTasteLine %s", (_rule, text, expected) => {
    expect(isToTasteLine(text)).toBe(expected);
  });
});

// The compiled patterns are written so that they cannot backtrack quadratically; each must
// accept the same texts, with the same groups, as its plain form.
describe("patterns match their plain forms", () => {
  const fractions = "[½⅓⅔¼¾⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞]";
  const plain = {
    header: pattern("^(?:For\\s+(?:the\\s+)?|Marinade|Sauce|Garnish|Special\\s+[Ee]quipment)[:\\s]*$", "i"),
    trailingHandful: pattern("^(.+?)\\s+a\\s+handful(?:\\s*,\\s*(.+))?$", "i"),
    nameFirstAmount: pattern("^(.+?)\\s+(\\d+(?:[.,]\\d+)?)\\s*(tsp|tbsp|cup|g|kg|ml|L|oz|lb|tin|can)?(?:\\s*,.*)?$", "i"),
    nameFirstFraction: pattern(`^(.+?)\\s+(${fractions})(?:\\s*,.*)?$`),
    or: pattern("^(.+?)\\s+or\\s+(.+)$", "i"),
    slash: pattern("\\s+\\/\\s+", "g"),
    dual: pattern(
      "(\\d+(?:\\.\\d+)?)\\s*(g|kg|ml|L|oz|lb)\\s*\\/\\s*" +
        `(?:\\d+(?:\\.\\d+)?|${fractions}|\\d+${fractions})\\s*(?:fl\\s*)?(?:oz|g|kg|ml|lb|L)\\s*`,
      "gi",
    ),
  };
  // Lines built from the tokens each pattern cares about, trimmed as the parser hands them over.
  const lineOf = (...tokens: string[]) =>
    fc
      .array(fc.constantFrom(...tokens), { minLength: 1, maxLength: 12 })
      .map((parts) => parts.join("").replace(new RegExp(`^${WS}+|${WS}+$`, "g"), ""))
      .filter((text) => text !== "");
  const blanks = [" ", "  ", "\u00a0", "\n"];
  const groups = (re: RegExp, text: string) => re.exec(text)?.slice() ?? null;

  test.each([
    ["section header", SECTION_HEADER, plain.header, lineOf(...blanks, "For", "the", "THE", ":", "x", "Sauce", "Special", "Equipment")],
    ["trailing handful", TRAILING_HANDFUL, plain.trailingHandful, lineOf(...blanks, "a", "A", "handful", ",", "x")],
    ["name first with amount", NAME_FIRST_AMOUNT, plain.nameFirstAmount, lineOf(...blanks, "x", "1", "25", ".", ",", "g", "L", "tsp", "can")],
    ["name first with fraction", NAME_FIRST_FRACTION, plain.nameFirstFraction, lineOf(...blanks, "x", "½", "⅓", ",", "1")],
    ["or split", OR_SPLIT, plain.or, lineOf(...blanks, "or", "Or", "x")],
  ])("%s", (_name, compiled, reference, line) => {
    fc.assert(
      fc.property(line, (text) => {
        expect(groups(compiled, text)).toEqual(groups(reference, text));
      }),
      { numRuns: 3000 },
    );
  });

  test("slash split", () => {
    fc.assert(
      fc.property(lineOf(...blanks, "/", "x", "1", "25", ".", "g", "oz", "lb", "L", "fl", "½"), (text) => {
        expect(splitAtSlashes(text)).toEqual(text.split(plain.slash));
      }),
      { numRuns: 3000 },
    );
  });

  test("slash split of a text with single blanks reads as the general split", () => {
    fc.assert(
      fc.property(lineOf(" ", "/", "x", "1", "½", "g", "oz", " or ", "cups"), (text) => {
        const collapsed = text.replace(/ +/g, " ").trim();
        expect(splitAlternatives(collapsed, true)).toEqual(splitAlternatives(collapsed));
      }),
      { numRuns: 3000 },
    );
  });

  // The second measure is read for any written unit, so the short list of the
  // plain rule is no reference any more; on the texts it did read, it still is.
  test("dual measure: the plain rule's texts keep their answers", () => {
    fc.assert(
      fc.property(lineOf(...blanks, "/", "x", "1", "25", "g", "oz", "lb", "L"), (text) => {
        expect(stripDualMeasure(text)).toBe(text.replace(plain.dual, "$1$2 "));
      }),
      { numRuns: 3000 },
    );
  });
});

describe("dual measures", () => {
  const forms = Object.keys(UNIT_ALIASES);
  const short = new Set(["g", "kg", "ml", "l", "oz", "lb", "oz.", "lb."]);
  const amount = fc.constantFrom("2", "250", "1.5", "½", "3½", "0.75");
  const unit = fc.oneof(fc.constantFrom(...forms), fc.constantFrom(...forms).map((form) => form.toUpperCase()));
  const blank = fc.constantFrom("", " ", "\u00a0");

  test("any written unit on either side: the first measure stays, glued to its number", () => {
    fc.assert(
      fc.property(amount, blank, unit, blank, blank, amount, blank, unit, fc.constantFrom("", " flour", ", sifted"),
        (a1, s1, u1, s2, s3, a2, s4, u2, rest) => {
          const text = `${a1}${s1}${u1}${s2}/${s3}${a2}${s4}${u2}${rest}`;
          // A slash with blanks on both sides offers an alternative, except between short metric units.
          const alternative = s2 !== "" && s3 !== "" && !(short.has(u1.toLowerCase()) && (short.has(u2.toLowerCase()) || u2.toLowerCase() === "fl oz"));
          expect(stripDualMeasure(text)).toBe(alternative ? text : `${a1}${u1} ${rest.trimStart()}`);
        }),
      { numRuns: 3000 },
    );
  });
});

describe("properties", () => {
  const ingredientish = fc
    .array(
      fc.oneof(
        fc.constantFrom("2", "1/2", "½", "3-4", " ", "\u00a0", "cups", "g", "LB", "(", ")", "_", ",", "/", " or ", "to taste", "a pinch of", "garlic", "cloves", "slices", ":", "&", "—", "\n"),
        fc.constantFrom("about ", "A ", "an ", "of ", "from ", "juice ", "heaping ", "x ", "-ounce", "(14 oz)", "can ", "half ", "two ", "~", "<", ".5", "1/0"),
        fc.string({ unit: "grapheme", maxLength: 4 }),
      ),
      { maxLength: 20 },
    )
    .map((parts) => parts.join(""));

  test("never throws; original is the line without white space at its ends", () => {
    fc.assert(
      fc.property(fc.oneof(ingredientish, fc.string({ unit: "binary" })), (line) => {
        const { original } = parseIngredient(line);
        const start = line.indexOf(original);
        expect(start).toBeGreaterThanOrEqual(0);
        const outside = line.slice(0, start) + line.slice(start + original.length);
        expect(outside.split("").every(isWhiteSpace)).toBe(true);
        if (original !== "") {
          expect(isWhiteSpace(original[0]!)).toBe(false);
          expect(isWhiteSpace(original.at(-1)!)).toBe(false);
        }
      }),
      { numRuns: 2000 },
    );
  });

  test("the name is empty only on an empty line or one that is all amount and unit", () => {
    const leadingWord = fc.constantFrom("", "About ", "a ", "Juice of ", "Scant ", "Butter, ", "One ", "A1 ");
    fc.assert(
      fc.property(fc.oneof(ingredientish, fc.tuple(leadingWord, ingredientish).map(([word, rest]) => word + rest)), (line) => {
        const parsed = parseIngredient(line);
        if (parsed.original !== "" && parsed.name === "") {
          expect(parsed.quantity !== undefined || parsed.unit !== undefined).toBe(true);
        }
        if (parsed.quantityLower !== undefined) expect(parsed.quantity).toBeDefined();
      }),
      { numRuns: 3000 },
    );
  });

  test("SI values, when present, are the quantity in the unit's factor; alternatives are never empty", () => {
    fc.assert(
      fc.property(ingredientish, (line) => {
        const parsed = parseIngredient(line);
        if (parsed.quantity !== undefined) expect(Number.isFinite(parsed.quantity)).toBe(true);
        if (parsed.quantitySI !== undefined) {
          const info = unitInfo(parsed.unit ?? "");
          expect(info).toBeDefined();
          expect(parsed.quantitySI).toBeCloseTo(parsed.quantity! * info!.factor, 6);
          expect(parsed.unitSI).toBe(info!.siUnit);
          expect(parsed.unitCategory).toBe(info!.category);
        }
        if (parsed.alternatives !== undefined) expect(parsed.alternatives.length).toBeGreaterThan(0);
        const info = parsed.unit === undefined ? undefined : unitInfo(parsed.unit);
        if (info !== undefined && parsed.unitCategory !== undefined) expect(parsed.unitCategory).toBe(info.category);
      }),
      { numRuns: 2000 },
    );
  });

  test('a line that begins with an amount keeps its quantity and unit with ", to taste" appended', () => {
    const amountFirst = fc
      .tuple(
        fc.constantFrom("2", "1/2", "1 1/2", "½", "1½", "⅓", "2-3", "2½–3", "1 to 2", "0.5", "1 & ½", "3/0"),
        fc.oneof(fc.constant(""), fc.constantFrom(...Object.keys(UNIT_ALIASES))),
        fc.constantFrom("salt", "garlic", "bread", "oil", "tomatoes", "cream"),
        fc.array(fc.constantFrom("flaky", "garlic", "cloves", "slices", "can", "or", "cream", "(14 oz)", "_divided_", "of"), { maxLength: 3 }),
      )
      .map(([amount, unit, name, words]) => [amount, unit, name, ...words].filter((part) => part !== "").join(" "));
    fc.assert(
      fc.property(amountFirst, (line) => {
        const plain = parseIngredient(line);
        fc.pre(plain.quantity !== undefined);
        const tasted = parseIngredient(`${line}, to taste`);
        expect([tasted.quantity, tasted.unit]).toEqual([plain.quantity, plain.unit]);
      }),
      { numRuns: 3000 },
    );
  });
});
