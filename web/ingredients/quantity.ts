// How quantities are written for the user, and how several parsed lines of one
// ingredient add up to one amount.
import type { ParsedIngredient } from "./types.ts";
import { FRACTION_GLYPHS, toSI, unitInfo, type SiUnit, type UnitInfo } from "./units.ts";

/** Plural of the units that change in the plural; every other unit stays as it is. */
export const UNIT_PLURALS: ReadonlyMap<string, string> = new Map([
  ["clove", "cloves"], ["slice", "slices"], ["piece", "pieces"], ["head", "heads"],
  ["bulb", "bulbs"], ["bunch", "bunches"], ["sprig", "sprigs"], ["stalk", "stalks"],
  ["rib", "ribs"], ["leaf", "leaves"], ["knob", "knobs"], ["wedge", "wedges"],
  ["strip", "strips"], ["fillet", "fillets"], ["breast", "breasts"], ["thigh", "thighs"],
  ["leg", "legs"], ["round", "rounds"], ["can", "cans"], ["jar", "jars"],
  ["bottle", "bottles"], ["bag", "bags"], ["box", "boxes"], ["stick", "sticks"],
  ["bar", "bars"], ["cube", "cubes"], ["sheet", "sheets"], ["ear", "ears"],
  ["rack", "racks"], ["tin", "tins"], ["handful", "handfuls"], ["pinch", "pinches"],
  ["dash", "dashes"], ["drop", "drops"], ["cup", "cups"], ["pint", "pints"],
  ["quart", "quarts"], ["gallon", "gallons"], ["inch", "inches"],
]);

/** Several parsed lines of one ingredient folded into one amount. */
export interface CombinedQuantity {
  quantity?: number;
  quantitySI?: number;
  unit?: string;
  unitSI?: SiUnit;
  /** The name of the first source. */
  name: string;
  sources: ParsedIngredient[];
  /** The sources could not be added up; only `name` and `sources` are set. */
  mixedUnits?: true;
}

export function pluralizeUnit(unit: string, quantity: number): string {
  if (quantity <= 1) return unit;
  return UNIT_PLURALS.get(unit) ?? unit;
}

// A fraction part this close to a glyph's value is written as that glyph.
const GLYPH_TOLERANCE = 0.02;

/**
 * Rounds to two decimals, halves up, as the number reads in decimal: 1.005 is
 * stored as 1.00499999…, yet the user typed and sees a half, so it becomes 1.01.
 */
function roundToHundredths(n: number): number {
  const text = String(n);
  // Exponent forms only occur for magnitudes where the shift below does not apply.
  if (text.includes("e")) return Math.round(n * 100) / 100;
  return Math.round(Number(`${text}e2`)) / 100;
}

/** The display form of every quantity: whole numbers, vulgar fractions, else two decimals. */
export function formatQuantity(n: number): string {
  if (Number.isInteger(n)) return String(n);
  if (!Number.isFinite(n)) return String(n);
  // Walking the glyphs with a negative fraction part would show -0.5 as "-1½".
  if (n < 0) return `-${formatQuantity(-n)}`;
  const whole = Math.floor(n);
  const fraction = n - whole;
  for (const { value, glyph } of FRACTION_GLYPHS) {
    if (Math.abs(value - fraction) < GLYPH_TOLERANCE) return whole === 0 ? glyph : `${whole}${glyph}`;
  }
  return String(roundToHundredths(n));
}

function infoOf(unit: string | undefined): UnitInfo | undefined {
  return unit === undefined ? undefined : unitInfo(unit);
}

/** Sum of the quantities that are set, or undefined when none is. */
function sumOf(values: readonly (number | undefined)[]): number | undefined {
  let sum: number | undefined;
  for (const value of values) if (value !== undefined) sum = (sum ?? 0) + value;
  return sum;
}

/**
 * An item with a measured amount: SI values and a canonical unit of non-zero
 * factor. To-taste units have factor 0: they measure nothing and cannot be a
 * display unit (the total would be divided by zero).
 */
function measuredUnit(item: ParsedIngredient): UnitInfo | undefined {
  if (item.quantitySI === undefined || item.unitSI === undefined) return undefined;
  const info = infoOf(item.unit);
  return info !== undefined && info.factor !== 0 ? info : undefined;
}

/** Among the units given, the most frequent; a tie goes to the one met first. */
function mostFrequent(units: readonly string[]): string | undefined {
  const counts = new Map<string, number>();
  for (const unit of units) counts.set(unit, (counts.get(unit) ?? 0) + 1);
  let best: string | undefined;
  let bestCount = 0;
  // Map iteration follows first occurrence, so the strict comparison keeps the earliest.
  for (const [unit, count] of counts) {
    if (count > bestCount) [best, bestCount] = [unit, count];
  }
  return best;
}

/** The record without its undefined fields: a field that is not set is absent. */
function definedOnly<T extends object>(record: T): T {
  for (const key of Object.keys(record) as (keyof T)[]) if (record[key] === undefined) delete record[key];
  return record;
}

/**
 * Adds up the parsed lines of one ingredient where their units allow it.
 * Amounts are added only within one unit category: length units and counted
 * units share the SI unit "count", yet an inch of ginger and a piece of it do
 * not add up. What cannot be added comes back as `mixedUnits`.
 */
export function combineQuantities(items: readonly ParsedIngredient[]): CombinedQuantity {
  const first = items[0];
  if (first === undefined) return { name: "", sources: [] };
  const sources = [...items];
  const name = first.name;
  if (items.length === 1) {
    const { quantity, quantitySI, unit, unitSI } = first;
    return definedOnly({ quantity, quantitySI, unit, unitSI, name, sources });
  }

  const units = new Set(items.map((item) => item.unit));
  if (units.size === 1) {
    const [unit] = units;
    const quantity = sumOf(items.map((item) => item.quantity));
    const { quantitySI, unitSI } = toSI(quantity, unit);
    return definedOnly({ quantity, quantitySI, unit, unitSI, name, sources });
  }

  // Lines without a unit are counted things ("2 eggs"), so they add to one
  // shared counted unit ("1 piece egg"), but not to a pinch or an inch.
  const someUnitless = units.delete(undefined);
  if (someUnitless && units.size === 1) {
    const [unit] = units;
    if (infoOf(unit)?.category === "count") {
      const quantity = sumOf(items.map((item) => item.quantity));
      return definedOnly({ quantity, unit, unitSI: "count" as const, name, sources });
    }
  }

  const measured = items.map((item) => ({ item, info: measuredUnit(item) }));
  const categories = new Set(measured.flatMap(({ info }) => (info ? [info.category] : [])));
  if (categories.size === 1) {
    const [category] = categories;
    const siAmounts = measured.map(({ item, info }) => {
      if (info !== undefined) return item.quantitySI;
      // Lines read without SI values (garlic cloves, slices, plain "2 eggs")
      // still count toward a total of counted units.
      if (category !== "count") return undefined;
      const own = infoOf(item.unit);
      return own === undefined || own.category === "count" ? item.quantity : undefined;
    });
    const quantitySI = sumOf(siAmounts);
    const unit = mostFrequent(measured.flatMap(({ item, info }) => (info ? [item.unit!] : [])))!;
    const info = unitInfo(unit)!;
    const quantity = quantitySI === undefined ? undefined : quantitySI / info.factor;
    return definedOnly({ quantity, quantitySI, unit, unitSI: info.siUnit, name, sources });
  }

  return { name, sources, mixedUnits: true };
}

function formatAmount(quantity: number, unit: string | undefined): string {
  const text = formatQuantity(quantity);
  return unit === undefined ? text : `${text} ${pluralizeUnit(unit, quantity)}`;
}

/** A quantity in millilitres or grams written in the unit whose factor it is divided by. */
function inUnit(quantitySI: number, unit: string): string {
  return `${formatQuantity(quantitySI / unitInfo(unit)!.factor)} ${unit}`;
}

export function formatCombinedQuantity(combined: CombinedQuantity): string {
  if (combined.mixedUnits) {
    return combined.sources
      .flatMap((source) => (source.quantity === undefined ? [] : [formatAmount(source.quantity, source.unit)]))
      .join(" + ");
  }
  if (combined.quantity !== undefined) return formatAmount(combined.quantity, combined.unit);
  const { quantitySI, unitSI } = combined;
  if (quantitySI === undefined || unitSI === undefined) return "";
  switch (unitSI) {
    case "ml":
      if (quantitySI >= 1000) return inUnit(quantitySI, "L");
      // Always singular: "1¼ cup".
      if (quantitySI >= 240) return inUnit(quantitySI, "cup");
      return inUnit(quantitySI, "ml");
    case "g":
      return inUnit(quantitySI, quantitySI >= 1000 ? "kg" : "g");
    case "count":
      return formatQuantity(quantitySI);
  }
}
