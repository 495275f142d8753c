// The fixed vocabulary every quantity is read, converted and written with.
// The tables are plain data for readers; lookups go through Maps so that a
// written form such as "constructor" never finds something on Object.prototype.

import { stripTrailingStops, trimSpace } from "./text.ts";

export const FRACTION_VALUES: Readonly<Record<string, number>> = Object.freeze({
  "½": 0.5,
  "⅓": 1 / 3,
  "⅔": 2 / 3,
  "¼": 0.25,
  "¾": 0.75,
  "⅕": 0.2,
  "⅖": 0.4,
  "⅗": 0.6,
  "⅘": 0.8,
  "⅙": 1 / 6,
  "⅚": 5 / 6,
  "⅛": 0.125,
  "⅜": 0.375,
  "⅝": 0.625,
  "⅞": 0.875,
});

export type FractionGlyph = { readonly value: number; readonly glyph: string };

/** Display order: searched front to back, so the order settles ties. */
export const FRACTION_GLYPHS: readonly FractionGlyph[] = Object.freeze(
  (
    [
      [0.5, "½"],
      [0.333, "⅓"],
      [0.667, "⅔"],
      [0.25, "¼"],
      [0.75, "¾"],
      [0.2, "⅕"],
      [0.4, "⅖"],
      [0.6, "⅗"],
      [0.8, "⅘"],
      [0.167, "⅙"],
      [0.833, "⅚"],
      [0.125, "⅛"],
      [0.375, "⅜"],
      [0.625, "⅝"],
      [0.875, "⅞"],
    ] as const
  ).map(([value, glyph]) => Object.freeze({ value, glyph })),
);

export type SiUnit = "ml" | "g" | "count";
export type UnitCategory = "volume" | "weight" | "count" | "special" | "length";
export type UnitInfo = { readonly factor: number; readonly siUnit: SiUnit; readonly category: UnitCategory };

const unit = (factor: number, siUnit: SiUnit, category: UnitCategory): UnitInfo =>
  Object.freeze({ factor, siUnit, category });

const COUNT_UNITS = [
  "piece", "slice", "clove", "head", "bulb", "bunch", "sprig", "stalk", "rib", "leaf", "knob",
  "wedge", "strip", "fillet", "breast", "thigh", "leg", "round", "can", "jar", "bottle", "pkg",
  "box", "bag", "stick", "bar", "cube", "sheet", "ear", "rack", "tin", "handful",
] as const;

export const UNITS = Object.freeze({
  tsp: unit(4.929, "ml", "volume"),
  tbsp: unit(14.787, "ml", "volume"),
  cup: unit(236.588, "ml", "volume"),
  "fl oz": unit(29.574, "ml", "volume"),
  pint: unit(473.176, "ml", "volume"),
  quart: unit(946.353, "ml", "volume"),
  gallon: unit(3785.41, "ml", "volume"),
  ml: unit(1, "ml", "volume"),
  L: unit(1000, "ml", "volume"),
  oz: unit(28.3495, "g", "weight"),
  lb: unit(453.592, "g", "weight"),
  g: unit(1, "g", "weight"),
  kg: unit(1000, "g", "weight"),
  ...(Object.fromEntries(COUNT_UNITS.map((name) => [name, unit(1, "count", "count")])) as Record<
    (typeof COUNT_UNITS)[number],
    UnitInfo
  >),
  pinch: unit(1, "count", "special"),
  dash: unit(1, "count", "special"),
  drop: unit(1, "count", "special"),
  "to-taste": unit(0, "count", "special"),
  "as-needed": unit(0, "count", "special"),
  // Lengths become a count of centimetres, not a unit of their own.
  cm: unit(1, "count", "length"),
  inch: unit(2.54, "count", "length"),
  in: unit(2.54, "count", "length"),
});

export type CanonicalUnit = keyof typeof UNITS;

/** Units whose written forms are just the name and one plural. */
const PLURALS: Readonly<Record<string, string>> = {
  slice: "slices", clove: "cloves", head: "heads", bunch: "bunches", sprig: "sprigs",
  stalk: "stalks", rib: "ribs", leaf: "leaves", pinch: "pinches", dash: "dashes", drop: "drops",
  ear: "ears", rack: "racks", bulb: "bulbs", knob: "knobs", wedge: "wedges", strip: "strips",
  fillet: "fillets", breast: "breasts", thigh: "thighs", leg: "legs", round: "rounds",
  handful: "handfuls", can: "cans", tin: "tins", jar: "jars", bottle: "bottles", box: "boxes",
  bag: "bags", stick: "sticks", bar: "bars", cube: "cubes", sheet: "sheets",
};

const FORMS_BY_UNIT: ReadonlyArray<readonly [CanonicalUnit, readonly string[]]> = [
  ["tsp", ["teaspoon", "teaspoons", "tsp", "tsps", "t", "ts", "tsp."]],
  ["tbsp", ["tablespoon", "tablespoons", "tbsp", "tbsps", "tb", "tbs", "tbl", "T", "Tbsp", "tbsp."]],
  ["cup", ["cup", "cups", "c", "C", "Cup"]],
  ["fl oz", ["fluid ounce", "fluid ounces", "fl oz", "fl. oz", "fl. oz."]],
  ["pint", ["pint", "pints", "pt"]],
  ["quart", ["quart", "quarts", "qt"]],
  ["gallon", ["gallon", "gallons", "gal"]],
  ["ml", ["milliliter", "milliliters", "millilitre", "millilitres", "ml", "mL"]],
  ["L", ["liter", "liters", "litre", "litres", "L"]],
  ["oz", ["ounce", "ounces", "oz", "oz."]],
  ["lb", ["pound", "pounds", "lb", "lbs", "lb.", "lbs.", "#"]],
  ["g", ["gram", "grams", "g", "gm", "gr"]],
  ["kg", ["kilogram", "kilograms", "kg", "Kg", "kilo", "kilos"]],
  ["piece", ["piece", "pieces", "pc", "pcs"]],
  ["pkg", ["package", "packages", "pkg", "pack", "packs"]],
  ["cm", ["cm", "centimeter", "centimeters"]],
  ["inch", ["inch", "inches", "in", '"']],
  ...Object.entries(PLURALS).map(
    ([name, plural]) => [name as CanonicalUnit, [name, plural]] as const,
  ),
];

/** Written form → canonical unit. Keys are case-sensitive: "t" is a teaspoon, "T" a tablespoon. */
export const UNIT_ALIASES: Readonly<Record<string, CanonicalUnit>> = Object.freeze(
  Object.fromEntries(FORMS_BY_UNIT.flatMap(([name, forms]) => forms.map((form) => [form, name]))),
);

/** Units the parser accepts right after a number, glued or not, tried in this order. */
export const METRIC_UNIT_PREFIXES: readonly CanonicalUnit[] = Object.freeze([
  "g", "kg", "ml", "L", "oz", "lb", "cm",
]);

const unitTable: ReadonlyMap<string, UnitInfo> = new Map(Object.entries(UNITS));
const aliasTable: ReadonlyMap<string, CanonicalUnit> = new Map(Object.entries(UNIT_ALIASES));

/** The entry of a canonical unit; undefined for anything else, prototype names included. */
export function unitInfo(name: string): UnitInfo | undefined {
  return unitTable.get(name);
}

/** Exact written form, or its lower-case form when the exact one is no key. */
export function lookupAlias(form: string): CanonicalUnit | undefined {
  return aliasTable.get(form) ?? aliasTable.get(form.toLowerCase());
}

/** Exact written form only, as the two-word check needs it. */
export function exactAlias(form: string): CanonicalUnit | undefined {
  return aliasTable.get(form);
}

/** The canonical unit of a written form; an unknown form comes back without its trailing full stops. */
export function normalizeUnit(text: string): string {
  const bare = stripTrailingStops(text);
  return aliasTable.get(bare) ?? aliasTable.get(trimSpace(bare).toLowerCase()) ?? bare;
}

export type SiQuantity = { quantitySI?: number; unitSI?: SiUnit; category?: UnitCategory };

/** The quantity in millilitres, grams or a count; empty unless both parts are known and finite. */
export function toSI(quantity: number | undefined, unit: string | undefined): SiQuantity {
  if (quantity === undefined || unit === undefined || !Number.isFinite(quantity)) return {};
  const info = unitTable.get(unit);
  if (info === undefined) return {};
  const quantitySI = quantity * info.factor;
  if (!Number.isFinite(quantitySI)) return {};
  return { quantitySI, unitSI: info.siUnit, category: info.category };
}
