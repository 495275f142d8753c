import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { parseIngredient } from "./parse.ts";
import type { ParsedIngredient } from "./types.ts";
import {
  combineQuantities,
  formatCombinedQuantity,
  formatQuantity,
  pluralizeUnit,
  type CombinedQuantity,
} from "./quantity.ts";
import { UNITS, toSI, unitInfo } from "./units.ts";

// Property runs are CPU-bound; give them room on a busy machine.
const PROPERTY_TIMEOUT_MS = 30_000;

describe("formatQuantity", () => {
  test.each([
    ["a whole number is its digits", 3, "3"],
    ["a large whole number", 250, "250"],
    ["zero", 0, "0"],
    ["a half alone", 0.5, "½"],
    ["whole part and glyph without a blank", 1.5, "1½"],
    ["fifths", 2.4, "2⅖"],
    ["an exact third", 1 / 3, "⅓"],
    ["an exact two thirds", 2 + 2 / 3, "2⅔"],
    ["an exact sixth", 1 / 6, "⅙"],
    ["an exact five sixths", 5 / 6, "⅚"],
    ["within the tolerance below a glyph", 0.33, "⅓"],
    ["within the tolerance above a glyph", 0.35, "⅓"],
    ["within the tolerance after a whole part", 2.35, "2⅓"],
    ["the tolerance is strict", 0.62, "⅝"],
    ["the earlier glyph wins when two are near", 0.61, "⅗"],
    ["fifths come before sixths", 0.185, "⅕"],
    ["fourths come before eighths", 0.24, "¼"],
    ["no glyph: two decimals", 1.98, "1.98"],
    ["no glyph near one", 0.99, "0.99"],
    ["rounding up to a whole number", 2.999, "3"],
    ["a tiny fraction", 0.01, "0.01"],
    ["no trailing zeros", 1.1, "1.1"],
    ["more decimals are rounded", 1.4227, "1.42"],
    ["floating-point noise is rounded away", 0.1 + 0.2, "0.3"],
    ["a decimal half is rounded up", 1.005, "1.01"],
    ["a decimal half stored below itself is still rounded up", 8.075, "8.08"],
    ["just below a half is rounded down", 1.0049, "1"],
    ["a negative amount keeps its sign", -1.5, "-1½"],
  ])("%s: %d -> %s", (_rule, n, expected) => {
    expect(formatQuantity(n)).toBe(expected);
  });

  test("every text reads back within the glyph tolerance or a hundredth", () => {
    const glyphValue: Record<string, number> = {
      "½": 0.5, "⅓": 1 / 3, "⅔": 2 / 3, "¼": 0.25, "¾": 0.75, "⅕": 0.2, "⅖": 0.4, "⅗": 0.6,
      "⅘": 0.8, "⅙": 1 / 6, "⅚": 5 / 6, "⅛": 0.125, "⅜": 0.375, "⅝": 0.625, "⅞": 0.875,
    };
    const readBack = (text: string): number => {
      const glyph = text.at(-1)!;
      if (glyph in glyphValue) return Number(text.slice(0, -1) || "0") + glyphValue[glyph]!;
      return Number(text);
    };
    fc.assert(
      fc.property(fc.double({ min: 0, max: 10_000, noNaN: true }), (n) => {
        return Math.abs(readBack(formatQuantity(n)) - n) <= 0.0200001;
      }),
    );
  }, PROPERTY_TIMEOUT_MS);
});

describe("pluralizeUnit", () => {
  test.each([
    ["one stays singular", "cup", 1, "cup"],
    ["more than one takes the plural", "cup", 1.5, "cups"],
    ["less than one stays singular", "cup", 0.5, "cup"],
    ["an abbreviation has no plural", "tbsp", 3, "tbsp"],
    ["a package has no plural", "pkg", 2, "pkg"],
    ["an irregular plural", "leaf", 2, "leaves"],
    ["es plural", "box", 2, "boxes"],
    ["the long length unit", "inch", 2, "inches"],
    ["the short length unit stays", "in", 2, "in"],
    ["to taste stays", "to-taste", 2, "to-taste"],
    ["a non-canonical text stays", "Cups", 2, "Cups"],
    ["object property names are not units", "constructor", 2, "constructor"],
  ])("%s: %s × %d", (_rule, unit, quantity, expected) => {
    expect(pluralizeUnit(unit, quantity)).toBe(expected);
  });
});

/** A line as the parser gives it, with SI values wherever the unit has them. */
function line(quantity: number | undefined, unit: string | undefined, name = "Ginger"): ParsedIngredient {
  const si = toSI(quantity, unit);
  const item: ParsedIngredient = { name, original: `${quantity ?? ""} ${unit ?? ""} ${name}`.trim() };
  if (quantity !== undefined) item.quantity = quantity;
  if (unit !== undefined) item.unit = unit;
  if (si.quantitySI !== undefined) item.quantitySI = si.quantitySI;
  if (si.unitSI !== undefined) item.unitSI = si.unitSI;
  if (si.category !== undefined) item.unitCategory = si.category;
  return item;
}

/** A line whose unit the parser reads without SI values (garlic cloves, to taste, pinch). */
function unmeasured(quantity: number | undefined, unit: string, name = "Ginger"): ParsedIngredient {
  const item: ParsedIngredient = { name, original: name, unit, unitCategory: unitInfo(unit)!.category };
  if (quantity !== undefined) item.quantity = quantity;
  return item;
}

describe("combineQuantities by unit category", () => {
  test.each([
    ["length and counted units are not added", [line(1, "inch"), line(1, "piece")], "1 inch + 1 piece"],
    ["lengths add up among themselves", [line(1, "inch"), line(2.54, "cm"), line(1, "inch")], "3 inches"],
    ["a plain count does not add to a length", [line(2, undefined), line(1, "inch")], "2 + 1 inch"],
    ["a plain count adds to a counted unit", [line(2, undefined), line(1, "piece")], "3 pieces"],
    ["a plain count does not take the unit to-taste", [line(2, undefined, "Eggs"), unmeasured(undefined, "to-taste", "Eggs")], "2"],
    ["a plain count does not take the unit pinch", [line(2, undefined), unmeasured(undefined, "pinch")], "2"],
    ["cloves and pieces are two amounts", [unmeasured(2, "clove"), line(1, "piece")], "2 cloves + 1 piece"],
    ["cloves add to cloves, heads to heads", [unmeasured(6, "clove", "Garlic"), line(1, "head", "Garlic"), unmeasured(2, "clove", "Garlic")], "8 cloves + 1 head"],
    ["a pinch and a dash are two amounts, each adding up", [line(1, "pinch"), line(2, "dash"), line(1, "pinch")], "2 pinches + 2 dashes"],
    ["a unit the tables do not know adds only to itself", [line(1, "sprinkle"), line(2, "sprinkle"), line(1, "pinch")], "3 sprinkle + 1 pinch"],
    ["volume and weight are not added", [line(2, "cup"), line(100, "g")], "2 cups + 100 g"],
  ])("%s", (_rule, items, display) => {
    expect(formatCombinedQuantity(combineQuantities(items))).toBe(display);
  });

  test("an inch and a piece stay separate amounts", () => {
    const combined = combineQuantities([line(1, "inch"), line(1, "piece")]);
    expect(combined).toEqual({
      name: "Ginger",
      sources: combined.sources,
      mixedUnits: true,
      parts: [
        { quantity: 1, quantitySI: 2.54, unit: "inch", unitSI: "count" },
        { quantity: 1, unit: "piece", unitSI: "count" },
      ],
    });
    expect(combined.sources).toHaveLength(2);
  });

  test("a to-taste unit is never the display unit", () => {
    // Factor 0: dividing the total by it would give an infinite amount.
    const toTaste = { ...line(1, "to-taste"), quantitySI: 0, unitSI: "count" as const };
    const combined = combineQuantities([toTaste, toTaste, line(1, "pinch")]);
    expect(combined).toMatchObject({ quantity: 1, quantitySI: 1, unit: "pinch", unitSI: "count" });
    expect(formatCombinedQuantity(combined)).toBe("1 pinch");
  });

  test("no combination of lines gives an infinite or missing amount", () => {
    const units = [undefined, ...Object.keys(UNITS)];
    const anyLine = fc.oneof(
      fc.tuple(fc.option(fc.integer({ min: 0, max: 20 }), { nil: undefined }), fc.constantFrom(...units))
        .map(([quantity, unit]) => line(quantity, unit)),
      fc.tuple(fc.option(fc.integer({ min: 0, max: 20 }), { nil: undefined }), fc.constantFrom(...Object.keys(UNITS)))
        .map(([quantity, unit]) => unmeasured(quantity, unit)),
    );
    fc.assert(
      fc.property(fc.array(anyLine, { maxLength: 6 }), (items) => {
        const combined = combineQuantities(items);
        const amounts = [combined.quantity, combined.quantitySI].filter((value) => value !== undefined);
        return (
          amounts.every(Number.isFinite) &&
          !/NaN|Infinity|undefined/.test(formatCombinedQuantity(combined)) &&
          combined.sources.length === items.length &&
          combined.sources.every((source, i) => source === items[i])
        );
      }),
      { numRuns: 300 },
    );
  }, PROPERTY_TIMEOUT_MS);
});

describe("formatCombinedQuantity", () => {
  const bySI = (quantitySI: number, unitSI: "ml" | "g" | "count"): CombinedQuantity => ({
    name: "Milk",
    sources: [],
    quantitySI,
    unitSI,
  });

  test.each([
    ["millilitres from 240 show as cups, singular", bySI(300, "ml"), "1¼ cup"],
    ["just below a cup stays in millilitres", bySI(239, "ml"), "239 ml"],
    ["a cup and a hair", bySI(240, "ml"), "1.01 cup"],
    ["a litre and more shows as litres, in decimals", bySI(1200, "ml"), "1.2 L"],
    ["exactly a litre", bySI(1000, "ml"), "1 L"],
    ["below a kilogram stays in grams", bySI(999, "g"), "999 g"],
    ["a kilogram and more shows as kilograms, in decimals", bySI(2500, "g"), "2.5 kg"],
    ["above a kilogram the grams go in tens", bySI(1066.667, "g"), "1.07 kg"],
    ["a count is the number alone", bySI(3.5, "count"), "3½"],
    ["nothing known is the empty text", { name: "Salt", sources: [] }, ""],
    ["a set quantity wins over SI values", { ...bySI(300, "ml"), quantity: 2, unit: "cup" }, "2 cups"],
    ["a quantity without a unit is the number", { name: "Eggs", sources: [], quantity: 5 }, "5"],
  ])("%s", (_rule, combined, expected) => {
    expect(formatCombinedQuantity(combined)).toBe(expected);
  });

  test("mixed units list each source with a quantity, in order", () => {
    const combined: CombinedQuantity = {
      name: "Flour",
      sources: [line(2, "cup", "Flour"), unmeasured(undefined, "to-taste", "Flour"), line(1, "leaf"), line(3, undefined)],
      mixedUnits: true,
    };
    expect(formatCombinedQuantity(combined)).toBe("2 cups + 1 leaf + 3");
    expect(formatCombinedQuantity({ ...combined, sources: [unmeasured(undefined, "to-taste")] })).toBe("");
  });
});

describe("combineQuantities of parsed lines", () => {
  type Expected = Partial<Record<"quantity" | "quantitySI", number>> &
    Partial<Record<"unit" | "unitSI", string>> & { mixedUnits?: true };
  const combine = (lines: string[]) => combineQuantities(lines.map(parseIngredient));

  test.each<[string, string[], Expected, string]>([
    ["one unit adds up and gets SI values", ["2 cups flour", "1 cup flour"], { quantity: 3, unit: "cup", quantitySI: 709.764, unitSI: "ml" }, "3 cups"],
    ["lines without a unit add up", ["2 eggs", "3 large eggs"], { quantity: 5 }, "5"],
    ["plain counts join one counted unit", ["2 eggs", "1 piece egg"], { quantity: 3, unit: "piece", unitSI: "count" }, "3 pieces"],
    ["volumes add in millilitres, shown in the first unit on a tie", ["1 cup milk", "100 ml milk"], { quantity: 1.4227, unit: "cup", quantitySI: 336.588, unitSI: "ml" }, "1 cup + 100 ml"],
    ["the most frequent unit is shown", ["1 cup milk", "2 tbsp milk", "1 tbsp milk"], { quantity: 18.9997, unit: "tbsp", quantitySI: 280.949, unitSI: "ml" }, "1 cup + 3 tbsp"],
    ["weights add in grams", ["500 g flour", "1 kg flour"], { quantity: 1500, unit: "g", quantitySI: 1500, unitSI: "g" }, "1.5 kg"],
    ["imperial and metric weights add", ["1 lb beef", "200 g beef"], { quantity: 1.4409, unit: "lb", quantitySI: 653.592, unitSI: "g" }, "1 lb + 200 g"],
    ["to-taste lines add nothing", ["Salt, to taste", "Salt, to taste", "1 tsp salt"], { quantity: 1, unit: "tsp", quantitySI: 4.929, unitSI: "ml" }, "1 tsp"],
    ["cloves beside a volume are kept as their own amount", ["2 cloves garlic", "1 tsp garlic"], { mixedUnits: true }, "2 cloves + 1 tsp"],
    ["plain counts beside a volume are kept as their own amount", ["1 cup milk", "2 eggs"], { mixedUnits: true }, "1 cup + 2"],
    ["a plain count does not join cans", ["4 tomatoes", "2 cans tomatoes", "1 tomato"], { mixedUnits: true }, "5 + 2 cans"],
    ["cans with a size add to cans", ["2 cans (14 oz) tomatoes", "1 can tomatoes"], { quantity: 3, unit: "can", quantitySI: 3, unitSI: "count" }, "3 cans"],
    ["cloves and a head of garlic stay two amounts", ["6 cloves garlic", "1 head garlic"], { mixedUnits: true }, "6 cloves + 1 head"],
    [
      "weights and volumes each add up, in the order they first occur",
      ["175 g butter", "3 tbsp butter", "2 tbsp butter", "2 tbsp unsalted butter"],
      { mixedUnits: true },
      "175 g + 7 tbsp",
    ],
    ["a to-taste line beside a measured one adds nothing", ["1 tsp salt", "Salt, to taste"], { quantity: 1, unit: "tsp", quantitySI: 4.929, unitSI: "ml" }, "1 tsp"],
    ["volume and weight stay apart", ["2 cups flour", "100 g flour"], { mixedUnits: true }, "2 cups + 100 g"],
    ["a single to-taste line has no amount", ["Salt, to taste"], { unit: "to-taste" }, ""],
    ["a length and a count stay apart", ["1 inch ginger", "1 piece ginger"], { mixedUnits: true }, "1 inch + 1 piece"],
    ["an as-needed line does not lend its unit", ["2 eggs", "Eggs, as needed"], { quantity: 2 }, "2"],
  ])("%s", (_rule, lines, expected, display) => {
    const combined = combine(lines);
    const fields = ["quantity", "quantitySI", "unit", "unitSI", "mixedUnits"] as const;
    for (const field of fields) {
      const want = expected[field];
      const got = combined[field];
      if (typeof want === "number") expect(got, field).toBeCloseTo(want, 3);
      else expect(got, field).toBe(want);
    }
    expect(combined.name).toBe(parseIngredient(lines[0]!).name);
    expect(combined.sources.map((source) => source.original)).toEqual(lines);
    expect(formatCombinedQuantity(combined)).toBe(display);
  });

  // One rule: the largest unit of the lines in which the total is at least 1,
  // when it reads short there; else each unit's total, largest first.
  test.each([
    ["a spoon and a cup are two parts, not spoons", ["1 tsp sugar", "1 cup sugar"], "1 cup + 1 tsp"],
    ["a cup and a spoon are not a cup in decimals", ["1 cup sugar", "1 tbsp sugar"], "1 cup + 1 tbsp"],
    ["spoons that make a whole cup read as the cup", ["1 cup flour", "8 tbsp flour", "8 tbsp flour"], "2 cups"],
    ["half cups add to cups", ["½ cup oil", "½ cup oil", "¼ cup oil"], "1¼ cups"],
    ["below a cup the spoons are counted", ["¼ cup butter", "2 tbsp butter"], "6 tbsp"],
    ["a spoon and its third read as a fraction of the larger", ["1 tbsp honey", "1 tsp honey"], "1⅓ tbsp"],
    ["teaspoons alone stay teaspoons", ["3 tsp salt", "3 tsp salt"], "6 tsp"],
    ["grams beside a kilogram read as kilograms", ["1 kg potatoes", "250 g potatoes"], "1.25 kg"],
    ["grams below a kilogram stay grams", ["200 g feta", "150 g feta"], "350 g"],
    ["pounds and ounces that make whole pounds", ["1 lb beef", "8 oz beef", "8 oz beef"], "2 lb"],
    ["pounds and ounces that do not", ["1 lb beef", "5 oz beef"], "1 lb + 5 oz"],
    ["millilitres beside a litre read as litres", ["1 L stock", "500 ml stock"], "1.5 L"],
    ["a spoon below every other unit stays a spoon", ["⅛ tsp cloves", "⅛ tsp cloves"], "¼ tsp"],
    ["each kind reads best on its own", ["200 g butter", "1 cup butter", "1 tsp butter"], "200 g + 1 cup + 1 tsp"],
  ])("reads best: %s", (_rule, lines, display) => {
    expect(formatCombinedQuantity(combine(lines))).toBe(display);
  });

  test("no lines give an empty record", () => {
    expect(combineQuantities([])).toEqual({ name: "", sources: [] });
  });
});
