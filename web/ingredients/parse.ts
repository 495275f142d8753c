// Reads one free-text ingredient line into quantity, unit, name and the rest.
// A fixed cascade of recognisers: the first that applies decides. Nothing is
// refused; what no recogniser understands stays in the name.
//
// Every pattern is compiled once, here. Where a pattern written the obvious way
// would backtrack quadratically on long blank runs (a lazy `(.+?)\s+` prefix, a
// `\s+` search that can start anywhere in a run), it is written in a form that
// matches the same texts with the same groups but starts only where a match can.

import type { ParsedIngredient } from "./types.ts";
import {
  FRACTION_VALUES,
  METRIC_UNIT_PREFIXES,
  exactAlias,
  lookupAlias,
  normalizeUnit,
  toSI,
} from "./units.ts";
import { capitalize, collapseSpace, isWhiteSpace, pattern, trimSpace, words } from "./text.ts";

const FRACTION = `[${Object.keys(FRACTION_VALUES).join("")}]`;

export type ParsedQuantity = { value?: number; remaining: string };
export type UnitReading = { unit?: string; remaining: string };
export type ExtractedNotes = { clean: string; notes: string[] };
export type SplitAlternatives = { main: string; alternatives: string[] };
export type SplitDescription = { cleanName: string; description?: string };

/** A number read from digits, or nothing when it does not fit in a finite double. */
function finite(value: number): number | undefined {
  return Number.isFinite(value) ? value : undefined;
}

/** numerator / denominator, or nothing for a zero denominator or a part too long to read. */
function fraction(numerator: string, denominator: string): number | undefined {
  const above = finite(Number(numerator));
  const below = finite(Number(denominator));
  return above === undefined || below === undefined || below === 0 ? undefined : above / below;
}

function glyphValue(glyph: string): number {
  const value = FRACTION_VALUES[glyph];
  if (value === undefined) throw new Error(`not a fraction character: ${glyph}`);
  return value;
}

/** Adds a and b when both are known. */
function plus(a: number | undefined, b: number | undefined): number | undefined {
  return a === undefined || b === undefined ? undefined : finite(a + b);
}

// ---------------------------------------------------------------- quantities

type QuantityRule = { readonly re: RegExp; readonly value: (m: RegExpExecArray) => number | undefined };

const QUANTITY_RULES: readonly QuantityRule[] = [
  {
    // 1 & 1/2, 1 & ½
    re: pattern(`^(\\d+)\\s*&\\s*(?:(${FRACTION})|(\\d+)\\s*\\/\\s*(\\d+))`),
    value: (m) => plus(finite(Number(m[1])), m[2] !== undefined ? glyphValue(m[2]) : fraction(m[3]!, m[4]!)),
  },
  {
    // 1-1/2
    re: pattern("^(\\d+)-(\\d+)\\s*\\/\\s*(\\d+)"),
    value: (m) => plus(finite(Number(m[1])), fraction(m[2]!, m[3]!)),
  },
  {
    // 3-4, 3–4, 3—4: the upper bound
    re: pattern("^(\\d+(?:\\.\\d+)?)\\s*(?:[-–—])\\s*(\\d+(?:\\.\\d+)?)(?!\\s*\\/)"),
    value: (m) => finite(Number(m[2])),
  },
  {
    // 1½
    re: pattern(`^(\\d+)\\s*(${FRACTION})`),
    value: (m) => plus(finite(Number(m[1])), glyphValue(m[2]!)),
  },
  { re: pattern(`^(${FRACTION})`), value: (m) => glyphValue(m[1]!) },
  {
    // 1 1/2
    re: pattern("^(\\d+)\\s+(\\d+)\\s*\\/\\s*(\\d+)"),
    value: (m) => plus(finite(Number(m[1])), fraction(m[2]!, m[3]!)),
  },
  { re: pattern("^(\\d+)\\s*\\/\\s*(\\d+)"), value: (m) => fraction(m[1]!, m[2]!) },
  { re: pattern("^(\\d+(?:\\.\\d+)?)"), value: (m) => finite(Number(m[1])) },
];

/** The leading amount of a text; a rule whose value is undefined (zero denominator, overflow) does not apply. */
export function parseQuantity(text: string): ParsedQuantity {
  const trimmed = trimSpace(text);
  if (trimmed === "") return { remaining: "" };
  for (const { re, value } of QUANTITY_RULES) {
    const m = re.exec(trimmed);
    if (m === null) continue;
    const v = value(m);
    if (v !== undefined) return { value: v, remaining: trimSpace(trimmed.slice(m[0].length)) };
  }
  return { remaining: trimmed };
}

// ---------------------------------------------------------------- units

const FIRST_WORD_PUNCTUATION = ".,;:!?";
const POUND_FORMS = new Set(["lb", "lbs", "lb.", "lbs."]);

function isAsciiUpper(code: number): boolean {
  return code >= 0x41 && code <= 0x5a;
}

/**
 * Whether a unit written as `head` ends where `next` begins. A capital right
 * after the unit counts as a glued word ("200gFlour") only when the unit itself
 * ends in a small letter: "LB", "LARGE" and "GREEN" are words, not litres or grams.
 */
function unitEndsBefore(head: string, next: string | undefined): boolean {
  if (next === undefined || isWhiteSpace(next)) return true;
  const nextCode = next.charCodeAt(0);
  return isAsciiUpper(nextCode) && !isAsciiUpper(head.charCodeAt(head.length - 1));
}

/** The unit at the start of a text (after its quantity), and what follows it. */
export function parseUnit(text: string): UnitReading {
  const trimmed = trimSpace(text);
  if (trimmed === "") return { remaining: "" };

  for (const prefix of METRIC_UNIT_PREFIXES) {
    const head = trimmed.slice(0, prefix.length);
    if (head.toLowerCase() === prefix.toLowerCase() && unitEndsBefore(head, trimmed[prefix.length])) {
      return { unit: normalizeUnit(prefix), remaining: trimSpace(trimmed.slice(prefix.length)) };
    }
  }

  const parts = words(trimmed);
  if (parts.length >= 2) {
    const twoWord = exactAlias(`${parts[0]} ${parts[1]}`.toLowerCase());
    if (twoWord !== undefined) return { unit: twoWord, remaining: parts.slice(2).join(" ") };
  }

  const first = parts[0]!;
  const bare = FIRST_WORD_PUNCTUATION.includes(first.slice(-1)) ? first.slice(0, -1) : first;
  const unit = POUND_FORMS.has(bare.toLowerCase()) ? "lb" : lookupAlias(bare);
  if (unit !== undefined) return { unit, remaining: parts.slice(1).join(" ") };

  return { remaining: trimmed };
}

// ---------------------------------------------------------------- notes, measures, alternatives

const PAREN_NOTE = pattern("\\(([^)]+)\\)", "g");
const PACKAGE_SIZE = pattern("^\\d+(?:\\.\\d+)?\\s*(?:oz|g|ml|L)\\b", "i");
const UNDERSCORE_NOTE = pattern("_([^_]+)_", "g");

/** Takes notes out of parentheses and underscores; package sizes in parentheses and blank notes are dropped. */
export function extractNotes(text: string): ExtractedNotes {
  const notes: string[] = [];
  // A "(" with no ")" after it can start no match; searching only up to the
  // last ")" keeps a run of unclosed parentheses from being rescanned per "(".
  const lastClose = text.lastIndexOf(")");
  const withoutParens =
    text.slice(0, lastClose + 1).replace(PAREN_NOTE, (_match, inner: string) => {
      const note = trimSpace(inner);
      if (note !== "" && !PACKAGE_SIZE.test(note)) notes.push(note);
      return " ";
    }) + text.slice(lastClose + 1);
  const withoutUnderscores = withoutParens.replace(UNDERSCORE_NOTE, (_match, inner: string) => {
    const note = trimSpace(inner);
    if (note !== "") notes.push(note);
    return " ";
  });
  return { clean: collapseSpace(withoutUnderscores), notes };
}

// "lb" is tried before "L" in the second measure, which nothing follows to make
// the engine backtrack: "225g/½lb" must lose "lb", not just its "l".
export const DUAL_MEASURE = pattern(
  "(?<!\\d)(\\d+(?:\\.\\d+)?)\\s*(g|kg|ml|L|oz|lb)\\s*\\/\\s*" +
    `(?:\\d+(?:\\.\\d+)?|${FRACTION}|\\d+${FRACTION})\\s*(?:fl\\s*)?(?:oz|g|kg|ml|lb|L)\\s*`,
  "gi",
);

/** "200g/7oz flour" → "200g flour": the measure after the slash goes. */
export function stripDualMeasure(text: string): string {
  return text.replace(DUAL_MEASURE, (_match, amount: string, unit: string) => `${amount}${unit} `);
}

export const SLASH = pattern("(?<!\\s)\\s+\\/\\s+", "g");
export const OR_SPLIT = pattern("^(.*?\\S)\\s+or\\s+(.+)$", "i");
const OR_ENDING = pattern("or[a-z]", "i");
const OR_BEGINNING = pattern("^[a-z]*or", "i");
const PAIRED_ADJECTIVES = [
  "sweet or hot", "hot or sweet", "large or medium", "medium or large", "small or medium",
  "fresh or dried", "dried or fresh", "red or green", "green or red", "white or brown", "light or dark",
];

/** Whether "A or B" stays one name ("beef or pork", "milk or cream") rather than offering B instead. */
function orIsPartOfName(text: string, a: string, b: string): boolean {
  if (OR_ENDING.test(a.slice(-3))) return true;
  if (OR_BEGINNING.test(b.slice(0, 3))) return true;
  const lower = text.toLowerCase();
  if (PAIRED_ADJECTIVES.some((phrase) => lower.includes(phrase))) return true;
  return !b.split("").some(isWhiteSpace) && b.length < 6 && !isAsciiUpper(b.charCodeAt(0));
}

/** Other ingredients offered with " / " or " or ". */
export function splitAlternatives(text: string): SplitAlternatives {
  let main = stripDualMeasure(text);
  const alternatives: string[] = [];
  const parts = main.split(SLASH);
  if (parts.length > 1) {
    main = trimSpace(parts[0]!);
    for (const part of parts.slice(1)) {
      const alternative = trimSpace(part);
      if (alternative !== "") alternatives.push(alternative);
    }
  }
  const or = OR_SPLIT.exec(main);
  if (or !== null) {
    const a = trimSpace(or[1]!);
    const b = trimSpace(or[2]!);
    if (!orIsPartOfName(main, a, b)) {
      main = a;
      alternatives.push(b);
    }
  }
  return { main, alternatives };
}

/** "onion, finely chopped" → name "onion", description "finely chopped". */
export function splitDescription(text: string): SplitDescription {
  const comma = text.indexOf(",");
  if (comma > 0) {
    const description = trimSpace(text.slice(comma + 1));
    if (description !== "") return { cleanName: trimSpace(text.slice(0, comma)), description };
  }
  return { cleanName: text };
}

// ---------------------------------------------------------------- special line shapes

const TO_TASTE = pattern(
  "to\\s*taste|as\\s*(?:needed|required)|for\\s+(?:frying|deep\\s*frying|serving|garnish|drizzling|grilling)",
);
const LEADING_DIGIT = /^[0-9]/;

/** "Salt, to taste", "oil for frying", "flour as needed" — but never a line that starts with a number. */
export function isToTasteLine(text: string): boolean {
  if (LEADING_DIGIT.test(trimSpace(text))) return false;
  // An optional ",\s*" in front changes nothing about whether there is a match.
  return TO_TASTE.test(text.toLowerCase());
}

const GARLIC_PATTERNS: readonly { re: RegExp; description: number }[] = [
  { re: pattern("^(\\d+(?:\\.\\d+)?)\\s+[Gg]arlic\\s+cloves?(?:\\s*,\\s*(.*))?$"), description: 2 },
  { re: pattern("^(\\d+(?:\\.\\d+)?)\\s+cloves?\\s+[Gg]arlic(?:\\s*,\\s*(.*))?$"), description: 2 },
  { re: pattern("^(\\d+(?:\\.\\d+)?)\\s+(large\\s+)?cloves?\\s+[Gg]arlic(?:\\s*,\\s*(.*))?$"), description: 3 },
];

/** "2 cloves garlic, minced", "3 garlic cloves", "2 large cloves garlic". */
export function parseGarlicCloves(text: string): ParsedIngredient | undefined {
  for (const { re, description } of GARLIC_PATTERNS) {
    const m = re.exec(text);
    const quantity = m === null ? undefined : finite(Number(m[1]));
    if (m === null || quantity === undefined) continue;
    const after = m[description];
    return compact({
      quantity,
      unit: "clove",
      unitCategory: "count",
      name: "Garlic",
      description: after === undefined ? undefined : trimSpace(after),
      original: text,
    });
  }
  return undefined;
}

// The blanks before the unit sit inside its optional group, so that they and
// the blanks before a comma are not two ways of matching the same run. On a
// trimmed line this accepts the same texts with the same groups.
export const NAME_FIRST_AMOUNT = pattern(
  "^(.*?\\S)\\s+(\\d+(?:[.,]\\d+)?)(?:\\s*(tsp|tbsp|cup|g|kg|ml|L|oz|lb|tin|can))?(?:\\s*,.*)?$",
  "i",
);
export const NAME_FIRST_FRACTION = pattern(`^(.*?\\S)\\s+(${FRACTION})(?:\\s*,.*)?$`);

/** "Vanilla extract 1 tsp", "Flour 1,5 kg", "Sugar ½": the amount after the name. */
export function parseNameFirst(text: string): ParsedIngredient | undefined {
  const amount = NAME_FIRST_AMOUNT.exec(text);
  const quantity = amount === null ? undefined : finite(Number(amount[2]!.replace(",", ".")));
  if (amount !== null && quantity !== undefined && !LEADING_DIGIT.test(trimSpace(amount[1]!))) {
    const unit = amount[3] === undefined ? undefined : normalizeUnit(amount[3]);
    return compact({ ...measure(quantity, unit), name: capitalize(trimSpace(amount[1]!)), original: text });
  }
  const glyph = NAME_FIRST_FRACTION.exec(text);
  if (glyph !== null && !LEADING_DIGIT.test(trimSpace(glyph[1]!))) {
    return { quantity: glyphValue(glyph[2]!), name: capitalize(trimSpace(glyph[1]!)), original: text };
  }
  return undefined;
}

// ---------------------------------------------------------------- the cascade

export const SECTION_HEADER = pattern(
  // Written so that a long blank run after "For" is scanned once, not once per split.
  "^(?:For\\s+the\\s|For\\s|Marinade|Sauce|Garnish|Special\\s+[Ee]quipment)[:\\s]*$",
  "i",
);
const PINCH = pattern("^(?:a\\s+)?pinch(?:es)?\\s+(?:of\\s+)?(.+)$", "i");
const HANDFUL = pattern("^(?:a\\s+)?(?:small\\s+)?handful\\s+(?:of\\s+)?(.+)$", "i");
export const TRAILING_HANDFUL = pattern("^(.*?\\S)\\s+a\\s+handful(?:\\s*,\\s*(.+))?$", "i");
const SLICES = pattern("^(\\d+)\\s+(?:(\\w+)\\s+)?slices?\\s+(?:of\\s+)?(.+)$", "i");
const CANS = pattern("^(\\d+(?:\\.\\d+)?)\\s+(?:can|cans|tin|tins)\\s+(.+)$", "i");
const CAN_SIZE = pattern("\\(\\d+(?:\\.\\d+)?\\s*(?:oz|g|ml)", "i");

type Fields = { [K in keyof ParsedIngredient]: ParsedIngredient[K] | undefined };

/** The record without the fields that are unknown (assigned one by one: this runs for every line). */
function compact(fields: Fields & { name: string; original: string }): ParsedIngredient {
  const out: ParsedIngredient = { name: fields.name, original: fields.original };
  if (fields.quantity !== undefined) out.quantity = fields.quantity;
  if (fields.quantitySI !== undefined) out.quantitySI = fields.quantitySI;
  if (fields.unit !== undefined) out.unit = fields.unit;
  if (fields.unitSI !== undefined) out.unitSI = fields.unitSI;
  if (fields.unitCategory !== undefined) out.unitCategory = fields.unitCategory;
  if (fields.description !== undefined) out.description = fields.description;
  if (fields.alternatives !== undefined) out.alternatives = fields.alternatives;
  if (fields.notes !== undefined) out.notes = fields.notes;
  return out;
}

/** Quantity and unit with the SI fields that follow from them. */
function measure(quantity: number | undefined, unit: string | undefined) {
  const si = toSI(quantity, unit);
  return { quantity, unit, quantitySI: si.quantitySI, unitSI: si.unitSI, unitCategory: si.category };
}

function joinNotes(notes: readonly string[]): string | undefined {
  return notes.length > 0 ? notes.join("; ") : undefined;
}

/** A name with a description split off after its first comma, for the special units. */
function specialUnit(line: string, rest: string, unit: "pinch" | "handful"): ParsedIngredient {
  const { cleanName, description } = splitDescription(rest);
  return compact({ unit, unitCategory: "special", name: capitalize(cleanName), description, original: line });
}

export function parseIngredient(line: string): ParsedIngredient {
  const original = trimSpace(line);
  if (original === "") return { name: "", original: "" };

  if (SECTION_HEADER.test(original) || original.endsWith(":")) return { name: original, original };

  if (isToTasteLine(original)) {
    const comma = original.indexOf(",");
    const name = capitalize(trimSpace(comma > 0 ? original.slice(0, comma) : original));
    return { unit: "to-taste", unitCategory: "special", name, original };
  }

  const pinch = PINCH.exec(original);
  if (pinch !== null) return specialUnit(original, pinch[1]!, "pinch");
  const handful = HANDFUL.exec(original);
  if (handful !== null) return specialUnit(original, handful[1]!, "handful");
  const trailingHandful = TRAILING_HANDFUL.exec(original);
  if (trailingHandful !== null) {
    return compact({
      unit: "handful",
      unitCategory: "special",
      name: capitalize(trimSpace(trailingHandful[1]!)),
      description: trailingHandful[2] === undefined ? undefined : trimSpace(trailingHandful[2]),
      original,
    });
  }

  const garlic = parseGarlicCloves(original);
  if (garlic !== undefined) return garlic;

  const slices = SLICES.exec(original);
  const sliceCount = slices === null ? undefined : finite(Number(slices[1]));
  if (slices !== null && sliceCount !== undefined) {
    const adjective = slices[2];
    const { cleanName, description } = splitDescription(trimSpace(slices[3]!));
    return compact({
      quantity: sliceCount,
      unit: "slice",
      unitCategory: "count",
      name: capitalize(cleanName),
      description: [adjective, description].filter((part) => part !== undefined).join(", ") || undefined,
      original,
    });
  }

  const nameFirst = parseNameFirst(original);
  if (nameFirst !== undefined) return nameFirst;

  const { clean, notes } = extractNotes(original);
  const notesText = joinNotes(notes);

  const can = CANS.exec(clean);
  const canCount = can === null ? undefined : finite(Number(can[1]));
  if (can !== null && canCount !== undefined && CAN_SIZE.test(original)) {
    const { cleanName, description } = splitDescription(trimSpace(can[2]!));
    return compact({
      quantity: canCount,
      unit: "can",
      unitCategory: "count",
      name: capitalize(cleanName),
      description,
      original,
      notes: notesText,
    });
  }

  const { main, alternatives } = splitAlternatives(clean);
  const { value: quantity, remaining: afterQuantity } = parseQuantity(main);
  const { unit, remaining: afterUnit } = parseUnit(afterQuantity);

  let rest = trimSpace(afterUnit);
  if (rest.toLowerCase().startsWith("of ")) rest = trimSpace(rest.slice(3));
  const { cleanName, description } = splitDescription(rest);
  const noAmount = (quantity === undefined || quantity === 0) && unit === undefined;
  const name = cleanName === "" && noAmount ? original : cleanName;

  return compact({
    ...measure(quantity, unit),
    name: capitalize(name),
    description,
    original,
    alternatives: alternatives.length > 0 ? alternatives : undefined,
    notes: notesText,
  });
}
