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

/** One amount of a combined quantity: the total of the sources of one kind. */
export interface QuantityPart {
  quantity?: number;
  quantitySI?: number;
  unit?: string;
  unitSI?: SiUnit;
  /**
   * When the sources of a measured kind use several units: the total of each
   * unit, largest unit first, for writing the amount as parts ("1 cup + 1 tsp").
   */
  byUnit?: readonly { readonly unit: string; readonly quantity: number }[];
}

/** Several parsed lines of one ingredient folded into one amount. */
export interface CombinedQuantity extends QuantityPart {
  /** The name of the first source. */
  name: string;
  sources: ParsedIngredient[];
  /**
   * The sources are of kinds that do not add up; `parts` holds one total per
   * kind, in the order the kinds first occur, and no other amount is set.
   */
  mixedUnits?: true;
  parts?: QuantityPart[];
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

// A piece is one of the thing, as a bare count is: "2 eggs" and "1 piece egg" add up.
const BARE_COUNT_UNIT = "piece";

/**
 * What a source adds up with. Measured amounts add within their category
 * (volume with volume, weight with weight, length with length); every other
 * unit, counted ("clove", "can") or not canonical, only with itself; bare
 * counts with bare counts and pieces. A line without an amount adds nothing.
 */
function kindOf(item: ParsedIngredient): string | undefined {
  if (item.quantity === undefined || !Number.isFinite(item.quantity)) return undefined;
  if (item.unit === undefined || item.unit === BARE_COUNT_UNIT) return "bare";
  const info = unitInfo(item.unit);
  // "To taste" and "as needed" measure nothing, whatever number stands before them.
  if (info !== undefined && info.factor === 0) return undefined;
  if (info !== undefined && (info.category === "volume" || info.category === "weight" || info.category === "length")) {
    return info.category;
  }
  return `unit ${item.unit}`;
}

/** The total of the sources of one kind. */
function partOf(kind: string, items: readonly ParsedIngredient[]): QuantityPart {
  const quantities = items.map((item) => item.quantity!);
  const sum = quantities.reduce((total, quantity) => total + quantity, 0);
  if (kind === "bare") {
    // Pieces show as pieces, plain counts as plain numbers.
    return items.some((item) => item.unit === BARE_COUNT_UNIT)
      ? { quantity: sum, unit: BARE_COUNT_UNIT, unitSI: "count" }
      : { quantity: sum };
  }
  const units = items.map((item) => item.unit!);
  if (kind.startsWith("unit ")) return definedOnly({ quantity: sum, unit: units[0], ...siOf(sum, units[0]) });
  // One measured category: the total in the unit the sources use most.
  const quantitySI = items.reduce((total, item) => total + (item.quantitySI ?? toSI(item.quantity, item.unit).quantitySI ?? 0), 0);
  const unit = mostFrequent(units)!;
  const info = unitInfo(unit)!;
  const part: QuantityPart = { quantity: quantitySI / info.factor, quantitySI, unit, unitSI: info.siUnit };
  const totals = new Map<string, number>();
  for (const item of items) totals.set(item.unit!, (totals.get(item.unit!) ?? 0) + item.quantity!);
  if (totals.size > 1) {
    part.byUnit = [...totals]
      .map(([name, quantity]) => ({ unit: name, quantity }))
      .sort((a, b) => unitInfo(b.unit)!.factor - unitInfo(a.unit)!.factor);
  }
  return part;
}

function siOf(quantity: number, unit: string | undefined): Pick<QuantityPart, "quantitySI" | "unitSI"> {
  const { quantitySI, unitSI } = toSI(quantity, unit);
  return { quantitySI, unitSI };
}

/**
 * Adds up the parsed lines of one ingredient where their units allow it: the
 * same unit always adds; measured units add within their category; counted
 * units only to themselves ("6 cloves" and "1 head" are two amounts, and "4"
 * tomatoes and "2 cans" too). Kinds that do not add up come back as
 * `mixedUnits` with one part per kind; lines without an amount add nothing.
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

  const kinds = new Map<string, ParsedIngredient[]>();
  for (const item of items) {
    const kind = kindOf(item);
    if (kind === undefined) continue;
    const members = kinds.get(kind);
    if (members === undefined) kinds.set(kind, [item]);
    else members.push(item);
  }
  const parts = [...kinds].map(([kind, members]) => partOf(kind, members));
  if (parts.length > 1) return { name, sources, mixedUnits: true, parts };
  const [part] = parts;
  if (part !== undefined) return definedOnly({ ...part, name, sources });
  // Nothing to add ("salt, to taste" twice): the shared unit, when there is one, and no amount.
  const units = new Set(items.map((item) => item.unit));
  const unit = units.size === 1 ? first.unit : undefined;
  return definedOnly({ unit, name, sources });
}

const METRIC_UNITS: ReadonlySet<string> = new Set(["g", "kg", "ml", "L"]);

/**
 * A metric amount in the steps a kitchen scale or jug shows: tenths below
 * 10 g or ml, whole grams and millilitres below a kilogram or litre, tens
 * above; written as a decimal, since metric amounts are not read in fractions.
 */
function formatMetric(quantity: number, unit: string): string {
  const { factor } = unitInfo(unit)!;
  const base = Math.abs(quantity * factor);
  const step = base < 10 ? 0.1 : base < 1000 ? 1 : 10;
  const rounded = (Math.round(base / step) * step) / factor;
  const signed = quantity < 0 ? -rounded : rounded;
  return String(Number.isInteger(signed) ? signed : roundToHundredths(signed));
}

/** The number of an amount as it reads in its unit: metric in steps, cups and spoons in fractions. */
export function formatQuantityIn(quantity: number, unit: string | undefined): string {
  return unit !== undefined && METRIC_UNITS.has(unit) && Number.isFinite(quantity) ? formatMetric(quantity, unit) : formatQuantity(quantity);
}

/** An amount and its unit as the user reads them: "1½ cups", "1070 g", "3". */
export function formatAmount(quantity: number, unit: string | undefined): string {
  const text = formatQuantityIn(quantity, unit);
  return unit === undefined ? text : `${text} ${pluralizeUnit(unit, quantity)}`;
}

/** A quantity in millilitres or grams written in the unit whose factor it is divided by. */
function inUnit(quantitySI: number, unit: string): string {
  return `${formatQuantityIn(quantitySI / unitInfo(unit)!.factor, unit)} ${unit}`;
}

// How near a whole number or a glyph a total must come to be written as one
// when its parts could be written instead: "1⅕ cups" for 1 cup and 3 tbsp is 3 ml off.
const SHORT_TOLERANCE = 0.01;
const SHORT_FRACTIONS: readonly number[] = [0, 1, ...FRACTION_GLYPHS.map(({ value }) => value)];

/** Whether an amount reads short in its unit: near a whole number or a fraction glyph, or any metric amount. */
function readsShort(quantity: number, unit: string): boolean {
  if (METRIC_UNITS.has(unit)) return true;
  const fraction = quantity - Math.floor(quantity);
  return SHORT_FRACTIONS.some((value) => Math.abs(fraction - value) < SHORT_TOLERANCE);
}

/**
 * A total of several units written as it reads best: in the largest of its
 * units in which it comes to at least 1, when it reads short there ("1½ cups",
 * "1 kg 500 g" as "1.5 kg"); else as the total of each unit, largest first
 * ("1 cup + 1 tsp", never "49 tsp" or "1.02 cups"). Below 1 of every unit it
 * is written in the smallest.
 */
function formatReadingBest(part: QuantityPart & { readonly quantitySI: number; readonly byUnit: NonNullable<QuantityPart["byUnit"]> }): string {
  const { quantitySI, byUnit } = part;
  const largest = byUnit.find(({ unit }) => quantitySI / unitInfo(unit)!.factor >= 0.995) ?? byUnit[byUnit.length - 1]!;
  const total = quantitySI / unitInfo(largest.unit)!.factor;
  if (readsShort(total, largest.unit) || total < 1) return formatAmount(total, largest.unit);
  return byUnit.map(({ unit, quantity }) => formatAmount(quantity, unit)).join(" + ");
}

function formatPart(part: QuantityPart): string {
  if (part.byUnit !== undefined && part.quantitySI !== undefined) return formatReadingBest({ ...part, quantitySI: part.quantitySI, byUnit: part.byUnit });
  return part.quantity === undefined ? "" : formatAmount(part.quantity, part.unit);
}

export function formatCombinedQuantity(combined: CombinedQuantity): string {
  if (combined.mixedUnits) {
    if (combined.parts !== undefined) {
      return combined.parts.flatMap((part) => (part.quantity === undefined ? [] : [formatPart(part)])).join(" + ");
    }
    return combined.sources
      .flatMap((source) => (source.quantity === undefined ? [] : [formatAmount(source.quantity, source.unit)]))
      .join(" + ");
  }
  if (combined.quantity !== undefined) return formatPart(combined);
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
