import { describe, expect, test } from "vitest";
import {
  FRACTION_GLYPHS,
  FRACTION_VALUES,
  METRIC_UNIT_PREFIXES,
  UNITS,
  UNIT_ALIASES,
  normalizeUnit,
  toSI,
} from "./units.ts";

describe("tables", () => {
  test("fractions: 15 characters, exact thirds and sixths, glyph list in the same order rounded to three decimals", () => {
    const chars = Object.keys(FRACTION_VALUES);
    expect(chars.join("")).toBe("½⅓⅔¼¾⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞");
    expect(FRACTION_VALUES["⅓"]).toBe(1 / 3);
    expect(FRACTION_VALUES["⅚"]).toBe(5 / 6);
    expect(FRACTION_GLYPHS.map((g) => g.glyph)).toEqual(chars);
    for (const { value, glyph } of FRACTION_GLYPHS) {
      expect(value).toBe(Math.round(FRACTION_VALUES[glyph]! * 1000) / 1000);
    }
  });

  test("53 units in their order, each with a factor, an SI unit and a category that agree", () => {
    const names = Object.keys(UNITS);
    expect(names).toHaveLength(53);
    expect(names.slice(0, 13)).toEqual(["tsp", "tbsp", "cup", "fl oz", "pint", "quart", "gallon", "ml", "L", "oz", "lb", "g", "kg"]);
    expect(names.slice(13, 45)).toHaveLength(32);
    expect(names[13]).toBe("piece");
    expect(names[44]).toBe("handful");
    expect(names.slice(45)).toEqual(["pinch", "dash", "drop", "to-taste", "as-needed", "cm", "inch", "in"]);
    const siByCategory = { volume: "ml", weight: "g", count: "count", special: "count", length: "count" } as const;
    for (const info of Object.values(UNITS)) expect(info.siUnit).toBe(siByCategory[info.category]);
  });

  test("151 case-sensitive written forms, each naming a unit; none leads to to-taste, as-needed or in", () => {
    const forms = Object.keys(UNIT_ALIASES);
    expect(forms).toHaveLength(151);
    const targets = new Set(Object.values(UNIT_ALIASES));
    for (const target of targets) expect(UNITS).toHaveProperty([target]);
    expect(targets.has("to-taste") || targets.has("as-needed") || targets.has("in")).toBe(false);
    expect([UNIT_ALIASES["t"], UNIT_ALIASES["T"]]).toEqual(["tsp", "tbsp"]);
    // Every canonical unit other than those three can be written somehow.
    expect(targets.size).toBe(50);
  });

  test("glued units are metric and common weights, in order, all canonical", () => {
    expect(METRIC_UNIT_PREFIXES).toEqual(["g", "kg", "ml", "L", "oz", "lb", "cm"]);
  });
});

describe("normalizeUnit", () => {
  test.each([
    ["trailing full stop is dropped", "tsp.", "tsp"],
    ["every trailing full stop is dropped", "tsp...", "tsp"],
    ["capitalised form finds its unit through lower case", "Tbsp", "tbsp"],
    ["capital T is a tablespoon", "T", "tbsp"],
    ["small t is a teaspoon", "t", "tsp"],
    ["capital C is a cup", "C", "cup"],
    ["small l is no key: lower case of L is not tried upward", "l", "l"],
    ["capital G finds g through lower case", "G", "g"],
    ["two-word form", "fl oz", "fl oz"],
    ["two-word form with stops loses only the last ones", "fl. oz.", "fl oz"],
    ["blanks are trimmed for the lower-case attempt", " CUPS ", "cup"],
    ["no-break space counts as white space", "\u00a0Cups\u00a0", "cup"],
    ["unknown form passes through without its stops", "Handvoll..", "Handvoll"],
    ["a name on Object.prototype is no unit", "constructor", "constructor"],
    ["hash is a pound", "#", "lb"],
    ["double quote is an inch", '"', "inch"],
  ])("%s: %j → %j", (_rule, input, expected) => {
    expect(normalizeUnit(input)).toBe(expected);
  });
});

describe("toSI", () => {
  test.each([
    ["volume", 2, "cup", { quantitySI: 473.176, unitSI: "ml", category: "volume" }],
    ["to-taste converts to nothing", 3, "to-taste", { quantitySI: 0, unitSI: "count", category: "special" }],
    ["length becomes a count of centimetres", 2, "inch", { quantitySI: 5.08, unitSI: "count", category: "length" }],
    ["ounce is a weight", 1, "oz", { quantitySI: 28.3495, unitSI: "g", category: "weight" }],
    ["zero is a quantity", 0, "kg", { quantitySI: 0, unitSI: "g", category: "weight" }],
    ["a sign carries through", -2, "tbsp", { quantitySI: -29.574, unitSI: "ml", category: "volume" }],
    ["no quantity", undefined, "cup", {}],
    ["no unit", 2, undefined, {}],
    ["written form that is no canonical unit", 2, "l", {}],
    ["alias is not canonical", 2, "cups", {}],
    ["prototype name", 2, "toString", {}],
    ["not a number", Number.NaN, "cup", {}],
    ["infinite quantity", Number.POSITIVE_INFINITY, "g", {}],
    ["product too large to hold", 1e308, "gallon", {}],
  ] as const)("%s", (_rule, quantity, unit, expected) => {
    const si = toSI(quantity, unit);
    expect(Object.keys(si).sort()).toEqual(Object.keys(expected).sort());
    if ("quantitySI" in expected) {
      expect(si.quantitySI).toBeCloseTo(expected.quantitySI, 9);
      expect(si.unitSI).toBe(expected.unitSI);
      expect(si.category).toBe(expected.category);
    }
  });
});
