// Reads one free-text ingredient line into quantity, unit, name and the rest.
// A fixed cascade of recognisers: the first that applies decides. Nothing is
// refused; what no recogniser understands stays in the name.
//
// The grocery view parses every row on each change, so the parser is on a
// frame budget. Amounts, units and second measures are read by scanners that
// look at each character once; the remaining patterns are compiled once, here,
// and tried only where their first character or a required word can match.
// Where a pattern written the obvious way would backtrack quadratically on long
// blank runs (a lazy `(.+?)\s+` prefix, a `\s+` search that can start anywhere
// in a run), it is written in a form that matches the same texts with the same
// groups but starts only where a match can.

import type { ParsedIngredient } from "./types.ts";
import { FRACTION_VALUES, METRIC_UNIT_PREFIXES, UNIT_ALIASES, exactAlias, lookupAlias, normalizeUnit, unitInfo } from "./units.ts";
import { capitalize, collapseSpace, isSpaceCode, pattern, trimSpace } from "./text.ts";

const FRACTION = `[${Object.keys(FRACTION_VALUES).join("")}]`;

export type ParsedQuantity = { value?: number; remaining: string };
export type UnitReading = { unit?: string; remaining: string };
export type ExtractedNotes = { clean: string; notes: string[] };
export type SplitAlternatives = { main: string; alternatives: string[] };
export type SplitDescription = { cleanName: string; description?: string };

// ---------------------------------------------------------------- characters

const GLYPH_VALUES: ReadonlyMap<number, number> = new Map(
  Object.entries(FRACTION_VALUES).map(([glyph, value]) => [glyph.charCodeAt(0), value]),
);

/** The value of a fraction character; every other code unit is turned away before the table lookup. */
function glyphOf(code: number): number | undefined {
  return code < 0xbc ? undefined : GLYPH_VALUES.get(code);
}

function isDigit(code: number): boolean {
  return code >= 0x30 && code <= 0x39;
}

function isAsciiUpper(code: number): boolean {
  return code >= 0x41 && code <= 0x5a;
}

function isAsciiLetter(code: number): boolean {
  return (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a);
}

/** Whether the text at `at` begins with an amount: a digit, a fraction character or ".5". */
function amountBeginsAt(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  return isDigit(code) || glyphOf(code) !== undefined || (code === 0x2e && isDigit(text.charCodeAt(at + 1)));
}

/** Whether a trimmed text begins with an amount. */
function beginsWithAmount(text: string): boolean {
  return amountBeginsAt(text, 0);
}

const AMOUNT_CHAR = new RegExp(`[0-9${Object.keys(FRACTION_VALUES).join("")}]`);

// Several steps ask this of the same line; the last answer is kept.
let amountCharText = "";
let amountCharFound = false;

function hasAmountChar(text: string): boolean {
  if (text !== amountCharText) {
    amountCharText = text;
    amountCharFound = AMOUNT_CHAR.test(text);
  }
  return amountCharFound;
}

function skipSpace(text: string, from: number): number {
  let i = from;
  while (i < text.length && isSpaceCode(text.charCodeAt(i))) i++;
  return i;
}

function skipDigits(text: string, from: number): number {
  let i = from;
  while (isDigit(text.charCodeAt(i))) i++;
  return i;
}

/** A number read from digits, or nothing when it does not fit in a finite double. */
function finite(value: number): number | undefined {
  return Number.isFinite(value) ? value : undefined;
}

// Up to 15 digits are exact in a double, so they are summed in place; longer
// runs go through Number, which rounds them (or overflows to Infinity) as the
// text reader would.
function integerAt(text: string, start: number, end: number): number | undefined {
  if (end - start > 15) return finite(Number(text.slice(start, end)));
  let value = 0;
  for (let i = start; i < end; i++) value = value * 10 + (text.charCodeAt(i) - 0x30);
  return value;
}

/** Adds a and b when both are known. */
function plus(a: number | undefined, b: number | undefined): number | undefined {
  return a === undefined || b === undefined ? undefined : finite(a + b);
}

// ---------------------------------------------------------------- quantities

// The scanners below report where a match ended through these, so that reading
// an amount allocates nothing.
let scanEnd = 0;
let scanPlain = false;
// The lower bound of the range `quantityAt` read last; undefined for a single amount.
// Scanner state only: results carry it as `lower` or `quantityLower`.
let scanLower: number | undefined;

/** `n \s* / \s* d` at `from`: its value, or nothing for no match, a zero denominator or an overflow. */
function slashFractionAt(text: string, from: number): number | undefined {
  const numeratorEnd = skipDigits(text, from);
  if (numeratorEnd === from) return undefined;
  const slash = skipSpace(text, numeratorEnd);
  if (text.charCodeAt(slash) !== 0x2f) return undefined;
  const denominatorStart = skipSpace(text, slash + 1);
  const denominatorEnd = skipDigits(text, denominatorStart);
  if (denominatorEnd === denominatorStart) return undefined;
  const above = integerAt(text, from, numeratorEnd);
  const below = integerAt(text, denominatorStart, denominatorEnd);
  if (above === undefined || below === undefined || below === 0) return undefined;
  scanEnd = denominatorEnd;
  return above / below;
}

/**
 * One amount at `from`, without ranges; the forms are tried in this order, and
 * a form whose value is unknown (zero denominator, overflow) does not apply:
 * `1 & 1/2` and `1 & ½`; `1-1/2`; `1½` and `1 ½`; `½`; `1 1/2`; `1/2`; `1` and `1.5`.
 * Sets `scanEnd`, and `scanPlain` for a bare integer or decimal.
 */
function amountAt(text: string, from: number): number | undefined {
  const first = text.charCodeAt(from);
  const glyph = glyphOf(first);
  scanPlain = false;
  if (glyph !== undefined) {
    scanEnd = from + 1;
    return glyph;
  }
  if (!isDigit(first)) {
    // ".25 ounce": a decimal without its leading zero.
    if (first !== 0x2e || !isDigit(text.charCodeAt(from + 1))) return undefined;
    scanPlain = true;
    scanEnd = skipDigits(text, from + 1);
    return finite(Number(text.slice(from, scanEnd)));
  }
  const digitsEnd = skipDigits(text, from);
  const whole = integerAt(text, from, digitsEnd);
  const next = skipSpace(text, digitsEnd);
  const nextCode = text.charCodeAt(next);

  if (nextCode === 0x26) {
    // 1 & 1/2, 1 & ½
    const part = skipSpace(text, next + 1);
    const partGlyph = glyphOf(text.charCodeAt(part));
    if (partGlyph !== undefined) {
      const value = plus(whole, partGlyph);
      if (value !== undefined) {
        scanEnd = part + 1;
        return value;
      }
    } else {
      const value = plus(whole, slashFractionAt(text, part));
      if (value !== undefined) return value;
    }
  }
  if (text.charCodeAt(digitsEnd) === 0x2d) {
    // 1-1/2
    const value = plus(whole, slashFractionAt(text, digitsEnd + 1));
    if (value !== undefined) return value;
  }
  const nextGlyph = glyphOf(nextCode);
  if (nextGlyph !== undefined) {
    // 1½, 1 ½
    const value = plus(whole, nextGlyph);
    if (value !== undefined) {
      scanEnd = next + 1;
      return value;
    }
  }
  if (next > digitsEnd) {
    // 1 1/2
    const value = plus(whole, slashFractionAt(text, next));
    if (value !== undefined) return value;
  }
  if (nextCode === 0x2f) {
    // 1/2
    const denominatorStart = skipSpace(text, next + 1);
    const denominatorEnd = skipDigits(text, denominatorStart);
    if (denominatorEnd > denominatorStart) {
      const below = integerAt(text, denominatorStart, denominatorEnd);
      // "1/0" (or a part too long to read) is no amount at all: reading its
      // numerator alone would leave "/0" behind to be scaled as "1¼ /0".
      if (whole === undefined || below === undefined || below === 0) return undefined;
      scanEnd = denominatorEnd;
      return whole / below;
    }
  }
  scanPlain = true;
  if (text.charCodeAt(digitsEnd) === 0x2e && isDigit(text.charCodeAt(digitsEnd + 1))) {
    const decimalEnd = skipDigits(text, digitsEnd + 1);
    scanEnd = decimalEnd;
    return finite(Number(text.slice(from, decimalEnd)));
  }
  scanEnd = digitsEnd;
  return whole;
}

function isDash(code: number): boolean {
  return code === 0x2d || code === 0x2013 || code === 0x2014;
}

/** Whether the text at `from` is an integer or decimal followed by a slash: a fraction, not a bound. */
function numberThenSlash(text: string, from: number): boolean {
  let end = skipDigits(text, from);
  if (end === from) return false;
  if (text.charCodeAt(end) === 0x2e && isDigit(text.charCodeAt(end + 1))) end = skipDigits(text, end + 1);
  return text.charCodeAt(skipSpace(text, end)) === 0x2f;
}

/** Whether the text at `at` is the word `first second` (any case) followed by white space. */
function isShortWordAt(text: string, at: number, first: number, second: number): boolean {
  return (text.charCodeAt(at) | 0x20) === first && (text.charCodeAt(at + 1) | 0x20) === second && isSpaceCode(text.charCodeAt(at + 2));
}

/**
 * The leading amount of a trimmed text, a range `A-B`, `A–B`, `A—B`, `A to B`
 * or `A or B` giving its upper bound B. After a bare number and a dash, a B followed by a
 * slash is no bound: "1-3/4" is one and three quarters, and "1 - 3/4" stays as
 * written. Sets `scanEnd`.
 */
function quantityAt(text: string): number | undefined {
  const lower = amountAt(text, 0);
  if (lower === undefined) return undefined;
  const lowerEnd = scanEnd;
  const lowerPlain = scanPlain;
  const gap = skipSpace(text, lowerEnd);
  const code = text.charCodeAt(gap);
  let boundStart = -1;
  if (isDash(code)) {
    boundStart = skipSpace(text, gap + 1);
    if (lowerPlain && numberThenSlash(text, boundStart)) boundStart = -1;
  } else if (gap > lowerEnd && (isShortWordAt(text, gap, 0x74, 0x6f) || isShortWordAt(text, gap, 0x6f, 0x72))) {
    // "2 to 3", "3 or 4"
    boundStart = skipSpace(text, gap + 2);
  }
  if (boundStart >= 0) {
    const upper = amountAt(text, boundStart);
    if (upper !== undefined) {
      scanLower = lower;
      return upper;
    }
  }
  scanEnd = lowerEnd;
  scanPlain = lowerPlain;
  scanLower = undefined;
  return lower;
}

export type QuantityRange = { lower?: number; value?: number; remaining: string };

/**
 * The leading amount of a text as `parseQuantity` reads it, with the lower
 * bound when it is a range ("4-6", "2 to 3", "3 or 4"): `value` is the upper bound.
 */
export function parseQuantityRange(text: string): QuantityRange {
  const trimmed = trimSpace(text);
  if (trimmed === "") return { remaining: "" };
  const value = quantityAt(trimmed);
  if (value === undefined) return { remaining: trimmed };
  const remaining = trimSpace(trimmed.slice(scanEnd));
  return scanLower === undefined ? { value, remaining } : { lower: scanLower, value, remaining };
}

/** The leading amount of a text, and the trimmed text after it. */
export function parseQuantity(text: string): ParsedQuantity {
  const trimmed = trimSpace(text);
  if (trimmed === "") return { remaining: "" };
  const value = quantityAt(trimmed);
  if (value === undefined) return { remaining: trimmed };
  return { value, remaining: trimSpace(trimmed.slice(scanEnd)) };
}

// ---------------------------------------------------------------- units

const UNIT_PUNCTUATION = ".,;:!?";
// Longer than every written form of a unit ("fluid ounces" has 12 characters).
const LONGEST_FORM = 16;
const KELVIN = 0x212a; // lower-cases to "k", as a unit prefix reads it

// Each prefix as the code units it may be written with: either case.
const METRIC_PREFIX_CODES = METRIC_UNIT_PREFIXES.map((prefix) => ({
  unit: normalizeUnit(prefix),
  lower: Array.from(prefix.toLowerCase(), (char) => char.charCodeAt(0)),
}));
// Their first letters in lower case: a word beginning otherwise is no prefix unit.
const PREFIX_INITIALS: ReadonlySet<number> = new Set(METRIC_PREFIX_CODES.map(({ lower }) => lower[0]!));

/** Whether `text` at `from` begins with the prefix in any case, as `toLowerCase` compares it. */
function beginsWithPrefix(text: string, from: number, lower: readonly number[]): boolean {
  if (text.length - from < lower.length) return false;
  for (let i = 0; i < lower.length; i++) {
    const code = text.charCodeAt(from + i);
    const want = lower[i]!;
    if (code !== want && code !== want - 0x20 && !(want === 0x6b && code === KELVIN)) return false;
  }
  return true;
}

/**
 * Whether a unit ending at `end` ends where the text goes on. A capital right
 * after the unit counts as a glued word ("200gFlour") only when the unit itself
 * ends in a small letter: "LB", "LARGE" and "GREEN" are words, not litres or grams.
 */
function unitEndsAt(text: string, end: number): boolean {
  if (end >= text.length) return true;
  const next = text.charCodeAt(end);
  return isSpaceCode(next) || (isAsciiUpper(next) && !isAsciiUpper(text.charCodeAt(end - 1)));
}

/**
 * Where the word at `from` ends. Given a `limit`, a word longer than it is not
 * walked to its end: the answer is then `from + limit + 1`, so that a long run
 * of letters or digits costs a bounded look, not one per reader.
 */
function wordEnd(text: string, from: number, limit = Infinity): number {
  const stop = Math.min(text.length, from + limit + 1);
  let i = from;
  while (i < stop && !isSpaceCode(text.charCodeAt(i))) i++;
  return i;
}

function withoutOnePunctuation(word: string): string {
  return UNIT_PUNCTUATION.includes(word.charAt(word.length - 1)) ? word.slice(0, -1) : word;
}

// Set by `unitAt`: whether the unit was one of the metric prefixes, whose rest
// keeps its blanks as written (a word unit's rest has its blanks collapsed).
let unitWasPrefix = false;

/**
 * The unit at `from` (not white space), as `parseUnit` reads it; sets `scanEnd`
 * to the end of the unit's word or words.
 */
function unitAt(text: string, from: number): string | undefined {
  const initial = text.charCodeAt(from);
  if (PREFIX_INITIALS.has(initial | 0x20) || initial === KELVIN) {
    for (const { unit, lower } of METRIC_PREFIX_CODES) {
      if (beginsWithPrefix(text, from, lower) && unitEndsAt(text, from + lower.length)) {
        unitWasPrefix = true;
        scanEnd = from + lower.length;
        return unit;
      }
    }
  }
  unitWasPrefix = false;
  const firstEnd = wordEnd(text, from, LONGEST_FORM);
  const first = firstEnd - from > LONGEST_FORM ? "" : text.slice(from, firstEnd);
  const secondStart = skipSpace(text, firstEnd);
  // Only "fl" and "fluid" begin a two-word unit. A mark after the second word
  // goes, as after a single word: "2 fl oz, to taste" keeps its unit.
  if (secondStart < text.length && (first.charCodeAt(0) | 0x20) === 0x66) {
    const secondEnd = wordEnd(text, secondStart, LONGEST_FORM);
    const pair = `${first} ${text.slice(secondStart, secondEnd)}`.toLowerCase();
    const twoWord = exactAlias(pair) ?? exactAlias(withoutOnePunctuation(pair));
    if (twoWord !== undefined) {
      scanEnd = secondEnd;
      return twoWord;
    }
  }
  // A word longer than every written form is no unit; it is not looked up.
  if (first === "") return undefined;
  const bare = withoutOnePunctuation(first);
  // "lb", "lbs", "lb." and "lbs." in any case are written forms of the pound, found in lower case.
  const unit = lookupAlias(bare);
  if (unit !== undefined) scanEnd = firstEnd;
  return unit;
}

/** The unit at the start of a text (after its quantity), and what follows it. */
export function parseUnit(text: string): UnitReading {
  const trimmed = trimSpace(text);
  if (trimmed === "") return { remaining: "" };
  const unit = unitAt(trimmed, 0);
  if (unit === undefined) return { remaining: trimmed };
  const rest = trimmed.slice(scanEnd);
  return { unit, remaining: unitWasPrefix ? trimSpace(rest) : collapseSpace(rest) };
}

// ---------------------------------------------------------------- notes

const PACKAGE_SIZE = pattern("^\\d+(?:\\.\\d+)?\\s*(?:oz|g|ml|L)\\b", "i");

/**
 * Replaces every `open inner close` with a non-empty inner text free of `close`
 * by one blank, left to right, handing each inner text to `take`. Once no
 * `close` is left, no later `open` can match, so the text is scanned once.
 */
function replaceEnclosed(text: string, open: string, close: string, take: (inner: string) => void): string {
  let out = "";
  let copied = 0;
  let from = 0;
  for (;;) {
    const start = text.indexOf(open, from);
    if (start < 0) break;
    const end = text.indexOf(close, start + 1);
    if (end < 0) break;
    if (end === start + 1) {
      from = start + 1;
      continue;
    }
    take(text.slice(start + 1, end));
    out += text.slice(copied, start) + " ";
    copied = from = end + 1;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

/** Takes notes out of parentheses and underscores; package sizes in parentheses and blank notes are dropped. */
export function extractNotes(text: string): ExtractedNotes {
  const notes: string[] = [];
  const withoutParens = replaceEnclosed(text, "(", ")", (inner) => {
    const note = trimSpace(inner);
    if (note !== "" && !(isDigit(note.charCodeAt(0)) && PACKAGE_SIZE.test(note))) notes.push(note);
  });
  const withoutUnderscores = replaceEnclosed(withoutParens, "_", "_", (inner) => {
    const note = trimSpace(inner);
    if (note !== "") notes.push(note);
  });
  return { clean: collapseSpace(withoutUnderscores), notes };
}

// ---------------------------------------------------------------- second measures

const SHORT_UNITS = new Set(["g", "kg", "ml", "l", "oz", "lb"]);
const FLUID_WORDS = new Set(["fl", "fl.", "fluid"]);
const OUNCE_WORDS = new Set(["oz", "oz.", "ounce", "ounces"]);
// After the slash, the short units are also taken glued to more letters, as they always were.
const SHORT_SECOND_UNIT = pattern("(?:fl\\s*)?(?:oz|g|kg|ml|lb|L)", "iy");
// Every written form in lower case: a form is found as written or in lower
// case exactly when its lower case is here ("L" lower-cases to the short "l").
const WRITTEN_UNITS: ReadonlySet<string> = new Set([
  ...Object.keys(UNIT_ALIASES).map((form) => form.toLowerCase()),
  ...SHORT_UNITS,
]);

/** Whether text[start, end) is a short metric unit in any case, read without building a string. */
function isShortUnitAt(text: string, start: number, end: number): boolean {
  const a = text.charCodeAt(start) | 0x20;
  if (end - start === 1) return a === 0x67 || a === 0x6c; // g, l
  if (end - start !== 2) return false;
  const b = text.charCodeAt(start + 1) | 0x20;
  return (
    (a === 0x6b && b === 0x67) || // kg
    (a === 0x6d && b === 0x6c) || // ml
    (a === 0x6f && b === 0x7a) || // oz
    (a === 0x6c && b === 0x62) // lb
  );
}

/** A written unit: a form of `UNIT_ALIASES` as written or in lower case, or a short metric unit in any case. */
function isWrittenUnit(form: string): boolean {
  return WRITTEN_UNITS.has(form.toLowerCase());
}

function isUnitChar(code: number): boolean {
  return isAsciiLetter(code) || code === 0x2e;
}

/** `\d+(\.\d+)?`, `\d+½` or `½` ending at `end`; its start, or -1. */
function amountEndingAt(text: string, end: number): number {
  let start = end;
  if (glyphOf(text.charCodeAt(start - 1)) !== undefined) {
    start--;
    while (start > 0 && isDigit(text.charCodeAt(start - 1))) start--;
    return start;
  }
  while (start > 0 && isDigit(text.charCodeAt(start - 1))) start--;
  if (start === end) return -1;
  if (start >= 2 && text.charCodeAt(start - 1) === 0x2e && isDigit(text.charCodeAt(start - 2))) {
    start--;
    while (start > 0 && isDigit(text.charCodeAt(start - 1))) start--;
  }
  return start;
}

/** `\d+(\.\d+)?`, `\d+½` or `½` starting at `from`; its end, or -1. */
function amountStartingAt(text: string, from: number): number {
  if (glyphOf(text.charCodeAt(from)) !== undefined) return from + 1;
  const digitsEnd = skipDigits(text, from);
  if (digitsEnd === from) return -1;
  if (glyphOf(text.charCodeAt(digitsEnd)) !== undefined) return digitsEnd + 1;
  if (text.charCodeAt(digitsEnd) === 0x2e && isDigit(text.charCodeAt(digitsEnd + 1))) return skipDigits(text, digitsEnd + 1);
  return digitsEnd;
}

/** Where a unit word ending at `end` starts: letters and full stops, or `"` or `#`; -1 when there is none. */
function unitWordStart(text: string, end: number): number {
  const last = text.charCodeAt(end - 1);
  let start = end;
  if (last === 0x22 || last === 0x23) start--;
  else while (start > 0 && end - start <= LONGEST_FORM && isUnitChar(text.charCodeAt(start - 1))) start--;
  return start === end || (start > 0 && isUnitChar(text.charCodeAt(start - 1))) ? -1 : start;
}

function spaceBefore(text: string, end: number, floor: number): number {
  let i = end;
  while (i > floor && isSpaceCode(text.charCodeAt(i - 1))) i--;
  return i;
}

// Where the first measure of a dual measure was found, set by `firstMeasureBefore`.
let measureAmountEnd = 0;
let measureUnitStart = 0;
let measureShort = false;

/**
 * The measure (amount, blanks, written unit) ending at `end`, not reaching back
 * before `floor`. The shape is checked before any unit is looked up, so text
 * that has no amount before it costs no lookup.
 */
function firstMeasureBefore(text: string, end: number, floor: number): boolean {
  const wordStart = unitWordStart(text, end);
  if (wordStart < floor) return false;
  const amountEnd = spaceBefore(text, wordStart, floor);
  const amountStart = amountEnd > floor ? amountEndingAt(text, amountEnd) : -1;
  if (amountStart >= floor) {
    let lettersEnd = end;
    while (text.charCodeAt(lettersEnd - 1) === 0x2e && lettersEnd > wordStart) lettersEnd--;
    measureShort = isShortUnitAt(text, wordStart, lettersEnd);
    if (!measureShort && !isWrittenUnit(text.slice(wordStart, end))) return false;
    measureUnitStart = wordStart;
  } else {
    // "fl oz", "fluid ounces": a two-word unit.
    if (amountEnd === wordStart) return false;
    const fluidStart = unitWordStart(text, amountEnd);
    if (fluidStart < floor) return false;
    const fluidAmountEnd = spaceBefore(text, fluidStart, floor);
    const fluidAmountStart = fluidAmountEnd > floor ? amountEndingAt(text, fluidAmountEnd) : -1;
    if (fluidAmountStart < floor) return false;
    const pair = `${text.slice(fluidStart, amountEnd)} ${text.slice(wordStart, end)}`.toLowerCase();
    if (exactAlias(pair) === undefined) return false;
    measureShort = false;
    measureUnitStart = fluidStart;
    measureAmountEnd = fluidAmountEnd;
    return true;
  }
  measureAmountEnd = amountEnd;
  return true;
}

/** The written unit starting at `from` (after the slash): its end, or -1. Sets `scanPlain` for a short metric unit. */
function unitStartingAt(text: string, from: number): number {
  const first = text.charCodeAt(from);
  if (first === 0x22 || first === 0x23) {
    scanPlain = false;
    return from + 1;
  }
  let lettersEnd = from;
  while (lettersEnd - from <= LONGEST_FORM && isAsciiLetter(text.charCodeAt(lettersEnd))) lettersEnd++;
  if (lettersEnd > from && !isAsciiLetter(text.charCodeAt(lettersEnd))) {
    if (isShortUnitAt(text, from, lettersEnd) && text.charCodeAt(lettersEnd) !== 0x2e) {
      scanPlain = true;
      return lettersEnd;
    }
    const letters = text.slice(from, lettersEnd);
    const lower = letters.toLowerCase();
    if (lower === "fl" || lower === "fluid") {
      const fluidEnd = text.charCodeAt(lettersEnd) === 0x2e ? lettersEnd + 1 : lettersEnd;
      const nextStart = skipSpace(text, fluidEnd);
      let nextEnd = nextStart;
      while (nextEnd - nextStart <= 7 && isAsciiLetter(text.charCodeAt(nextEnd))) nextEnd++;
      if (nextStart > fluidEnd && nextEnd > nextStart && !isAsciiLetter(text.charCodeAt(nextEnd))) {
        const pair = `${text.slice(from, fluidEnd)} ${text.slice(nextStart, nextEnd)}`.toLowerCase();
        if (exactAlias(pair) !== undefined) {
          scanPlain = pair === "fl oz";
          return text.charCodeAt(nextEnd) === 0x2e && exactAlias(`${pair}.`) !== undefined ? nextEnd + 1 : nextEnd;
        }
      }
    }
    scanPlain = SHORT_UNITS.has(lower);
    let dotsEnd = lettersEnd;
    while (text.charCodeAt(dotsEnd) === 0x2e) dotsEnd++;
    if (dotsEnd > lettersEnd && lookupAlias(text.slice(from, dotsEnd)) !== undefined) return dotsEnd;
    if (WRITTEN_UNITS.has(lower)) return lettersEnd;
  }
  SHORT_SECOND_UNIT.lastIndex = from;
  const short = SHORT_SECOND_UNIT.exec(text);
  if (short === null) return -1;
  scanPlain = true;
  return from + short[0].length;
}

/**
 * "200g/7oz flour" → "200g flour", "250ml/½ pint stock" → "250ml stock": a
 * measure, a slash and a second measure become the first measure glued to its
 * number and one blank. Any written unit counts on either side; a slash with
 * blanks on both sides offers an alternative ("2 cups / 1 pint") unless both
 * units are short metric ones ("200 g / 7 oz"). Each slash is read backwards to
 * its first measure and forwards over its second, so every character is looked
 * at a bounded number of times.
 */
export function stripDualMeasure(text: string): string {
  let out = "";
  let copied = 0;
  for (let slash = text.indexOf("/"); slash >= 0; slash = text.indexOf("/", slash + 1)) {
    const unitEnd = spaceBefore(text, slash, copied);
    if (unitEnd === copied || !firstMeasureBefore(text, unitEnd, copied)) continue;
    const afterSlash = skipSpace(text, slash + 1);
    // "6 g/<¼ oz": a mark that says the second measure is rounded.
    const secondStart = LEADING_SYMBOLS.has(text.charCodeAt(afterSlash)) ? skipSpace(text, afterSlash + 1) : afterSlash;
    const secondEnd = amountStartingAt(text, secondStart);
    if (secondEnd < 0) continue;
    const firstShort = measureShort;
    const secondUnitEnd = unitStartingAt(text, skipSpace(text, secondEnd));
    if (secondUnitEnd < 0) continue;
    const blankBothSides = unitEnd < slash && afterSlash > slash + 1;
    if (blankBothSides && !(firstShort && scanPlain)) continue;

    out += text.slice(copied, measureAmountEnd) + text.slice(measureUnitStart, unitEnd) + " ";
    copied = skipSpace(text, secondUnitEnd);
    slash = copied - 1;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

// ---------------------------------------------------------------- alternatives

/**
 * Splits the text at every slash with white space on both sides, the blanks
 * going with the slash; a slash right after such blanks is text ("a / / b"
 * gives "a" and "/ b"). Returns the first piece and adds the others to `rest`;
 * pieces are untrimmed only at the text's own ends, where `trimEnds` trims
 * them and leaves out an empty last one.
 */
function splitSlashes(text: string, rest: string[], trimEnds: boolean): string {
  let first: string | undefined;
  let partStart = 0;
  for (let slash = text.indexOf("/"); slash >= 0; slash = text.indexOf("/", slash + 1)) {
    if (slash === partStart || !isSpaceCode(text.charCodeAt(slash - 1)) || !isSpaceCode(text.charCodeAt(slash + 1))) continue;
    const part = text.slice(partStart, spaceBefore(text, slash, partStart));
    if (first === undefined) first = trimEnds ? trimSpace(part) : part;
    else rest.push(part);
    partStart = skipSpace(text, slash + 1);
    slash = partStart - 1;
  }
  const last = partStart === 0 ? text : text.slice(partStart);
  if (first === undefined) return trimEnds ? trimSpace(last) : last;
  if (!trimEnds) rest.push(last);
  else if (trimSpace(last) !== "") rest.push(trimSpace(last));
  return first;
}

/** The text split as `splitAlternatives` splits it at slashes, every piece untrimmed. */
export function splitAtSlashes(text: string): string[] {
  const rest: string[] = [];
  const first = splitSlashes(text, rest, false);
  return [first, ...rest];
}

export const OR_SPLIT = pattern("^(.*?\\S)\\s+or\\s+(.+)$", "i");
const OR_WORD = pattern("\\sor\\s", "i");
const OR_ENDING = pattern("or[a-z]", "i");
const OR_BEGINNING = pattern("^[a-z]*or", "i");
const PAIRED_ADJECTIVES = [
  "sweet or hot", "hot or sweet", "large or medium", "medium or large", "small or medium",
  "fresh or dried", "dried or fresh", "red or green", "green or red", "white or brown", "light or dark",
];

// Searched with the case-insensitive flag rather than in a lower-cased copy, as
// the to-taste words are: nothing outside ASCII lower-cases into these letters.
const PAIRED_ADJECTIVE = new RegExp(PAIRED_ADJECTIVES.join("|"), "i");

function hasSpace(text: string): boolean {
  for (let i = 0; i < text.length; i++) if (isSpaceCode(text.charCodeAt(i))) return true;
  return false;
}

/** Whether "A or B" stays one name ("beef or pork", "milk or cream") rather than offering B instead. */
function orIsPartOfName(text: string, a: string, b: string): boolean {
  if (OR_ENDING.test(a.slice(-3))) return true;
  if (OR_BEGINNING.test(b.slice(0, 3))) return true;
  if (PAIRED_ADJECTIVE.test(text)) return true;
  return !hasSpace(b) && b.length < 6 && !isAsciiUpper(b.charCodeAt(0));
}

/**
 * `splitSlashes` with trimmed ends, for a text whose white space is single
 * blanks: there every slash with blanks on both sides is a " / ", and the
 * string's own split finds them.
 */
function splitCollapsedSlashes(text: string, rest: string[]): string {
  if (!text.includes(" / ")) return trimSpace(text);
  const parts = text.split(" / ");
  const first = trimSpace(parts[0]!);
  if (parts.length === 1) return first;
  for (let i = 1; i < parts.length - 1; i++) rest.push(parts[i]!);
  const last = trimSpace(parts[parts.length - 1]!);
  if (last !== "") rest.push(last);
  return first;
}

/**
 * Other ingredients offered with " / " or " or ". `collapsed` says the text's
 * white space is single blanks already, as the parser hands it over.
 */
export function splitAlternatives(text: string, collapsed = false): SplitAlternatives {
  // A second measure needs an amount: a text without a digit or fraction character has none.
  let main = text.includes("/") && hasAmountChar(text) ? stripDualMeasure(text) : text;
  const alternatives: string[] = [];
  if (main.includes("/")) {
    const first = collapsed ? splitCollapsedSlashes(main, alternatives) : splitSlashes(main, alternatives, true);
    if (alternatives.length > 0 || first !== trimSpace(main)) main = first;
  }
  const or = OR_WORD.test(main) ? OR_SPLIT.exec(main) : null;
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

// Searched with the case-insensitive flag rather than in a lower-cased copy:
// no character outside ASCII lower-cases into any of these words.
const TO_TASTE = pattern(
  "to\\s*taste|as\\s*(?:needed|required)|for\\s+(?:frying|deep\\s*frying|serving|garnish|drizzling|grilling)",
  "i",
);
const LEADING_DIGIT = /^[0-9]/;

/** "Salt, to taste", "oil for frying", "flour as needed" — but never a line that starts with an amount. */
export function isToTasteLine(text: string): boolean {
  if (beginsWithAmount(trimSpace(text))) return false;
  // An optional ",\s*" in front changes nothing about whether there is a match.
  return TO_TASTE.test(text);
}

const GARLIC_PATTERNS: readonly { re: RegExp; description: number }[] = [
  { re: pattern("^(\\d+(?:\\.\\d+)?)\\s+[Gg]arlic\\s+cloves?(?:\\s*,\\s*(.*))?$"), description: 2 },
  { re: pattern("^(\\d+(?:\\.\\d+)?)\\s+cloves?\\s+[Gg]arlic(?:\\s*,\\s*(.*))?$"), description: 2 },
  { re: pattern("^(\\d+(?:\\.\\d+)?)\\s+(large\\s+)?cloves?\\s+[Gg]arlic(?:\\s*,\\s*(.*))?$"), description: 3 },
];

/** "2 cloves garlic, minced", "3 garlic cloves", "2 large cloves garlic". */
export function parseGarlicCloves(text: string): ParsedIngredient | undefined {
  if (!isDigit(text.charCodeAt(0)) || !text.includes("arlic")) return undefined;
  for (const { re, description } of GARLIC_PATTERNS) {
    const m = re.exec(text);
    const quantity = m === null ? undefined : finite(Number(m[1]));
    if (m === null || quantity === undefined) continue;
    const after = m[description];
    const garlic: ParsedIngredient = { quantity, unit: "clove", unitCategory: "count", name: "Garlic", original: text };
    if (after !== undefined) garlic.description = trimSpace(after);
    return garlic;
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

/** The name part of a name-first line: "Eggs, 2" is named "Eggs", not "Eggs,". */
function nameBeforeAmount(text: string): string {
  const name = trimSpace(text);
  return name.length > 1 && name.charCodeAt(name.length - 1) === 0x2c ? trimSpace(name.slice(0, -1)) : name;
}

/** "Vanilla extract 1 tsp", "Flour 1,5 kg", "Sugar ½": the amount after the name. */
export function parseNameFirst(text: string): ParsedIngredient | undefined {
  // The name part starts the text, and it may not begin with a digit.
  if (LEADING_DIGIT.test(trimSpace(text)) || !hasAmountChar(text)) return undefined;
  const amount = NAME_FIRST_AMOUNT.exec(text);
  const quantity = amount === null ? undefined : finite(Number(amount[2]!.replace(",", ".")));
  if (amount !== null && quantity !== undefined) {
    const unit = amount[3] === undefined ? undefined : normalizeUnit(amount[3]);
    // "Milk, about 1 cup": the qualifier before the amount is no part of the name.
    let name = nameBeforeAmount(amount[1]!);
    const lastWord = wordStartBefore(name, name.length);
    const qualifier = lastWord > 0 ? name.slice(lastWord).toLowerCase() : "";
    const qualified = LEADING_QUALIFIERS.has(qualifier) || ARTICLES.has(qualifier);
    if (qualified) name = nameBeforeAmount(name.slice(0, lastWord));
    // "Pepper, freshly ground 1 tsp": what follows the name's comma describes it.
    const { cleanName, description } = splitDescription(name);
    const out = measured(quantity, undefined, unit, capitalize(cleanName), text);
    const described = joinDescriptions(description, LEADING_QUALIFIERS.has(qualifier) ? qualifier : undefined);
    if (described !== undefined) out.description = described;
    return out;
  }
  const glyph = NAME_FIRST_FRACTION.exec(text);
  if (glyph !== null) {
    return { quantity: glyphOf(glyph[2]!.charCodeAt(0))!, name: capitalize(nameBeforeAmount(glyph[1]!)), original: text };
  }
  return undefined;
}

// ---------------------------------------------------------------- the cascade

export const SECTION_HEADER = pattern(
  // Written so that a long blank run after "For" is scanned once, not once per split.
  "^(?:For\\s+the\\s|For\\s|Marinade|Sauce|Garnish|Special\\s+[Ee]quipment)[:\\s]*$",
  "i",
);
const HEADER_INITIALS = new Set(["f", "m", "s", "g"]);
const PINCH = pattern("^(?:a\\s+)?pinch(?:es)?\\s+(?:of\\s+)?(.+)$", "i");
const HANDFUL = pattern("^(?:a\\s+)?(?:small\\s+)?handful\\s+(?:of\\s+)?(.+)$", "i");
const HANDFUL_WORD = /handful/i;
export const TRAILING_HANDFUL = pattern("^(.*?\\S)\\s+a\\s+handful(?:\\s*,\\s*(.+))?$", "i");
const SLICES = pattern("^(\\d+)\\s+(?:(\\w+)\\s+)?slices?\\s+(?:of\\s+)?(.+)$", "i");
const SLICE_WORD = /slice/i;
// Words one of the shapes read after a leading number needs: "handful", "garlic", "slice".
const SHAPE_WORD = /handful|arlic|slice/i;
const CANS = pattern("^(\\d+(?:\\.\\d+)?)\\s+(?:can|cans|tin|tins)\\s+(.+)$", "i");
const CAN_SIZE = pattern("\\(\\d+(?:\\.\\d+)?\\s*(?:oz|g|ml)", "i");

/** Quantity and unit with the SI fields that follow from them; unknown fields are left out. */
function measured(
  quantity: number | undefined,
  lower: number | undefined,
  unit: string | undefined,
  name: string,
  original: string,
): ParsedIngredient {
  const out: ParsedIngredient = { name, original };
  if (quantity !== undefined) out.quantity = quantity;
  if (quantity !== undefined && lower !== undefined) out.quantityLower = lower;
  if (unit === undefined) return out;
  const info = unitInfo(unit);
  if (quantity !== undefined && info !== undefined) {
    const quantitySI = quantity * info.factor;
    if (Number.isFinite(quantitySI)) out.quantitySI = quantitySI;
  }
  out.unit = unit;
  if (out.quantitySI !== undefined) {
    out.unitSI = info!.siUnit;
    out.unitCategory = info!.category;
  }
  return out;
}

/** A pinch or handful line: the name and a comma description, no quantity. */
function specialUnit(original: string, rest: string, unit: "pinch" | "handful"): ParsedIngredient {
  const { cleanName, description } = splitDescription(rest);
  const out: ParsedIngredient = { unit, unitCategory: "special", name: capitalize(cleanName), original };
  if (description !== undefined) out.description = description;
  return out;
}

/** Steps that read a line of one recognisable shape, before notes are taken out. */
function parseShape(original: string): ParsedIngredient | undefined {
  const initial = original.charCodeAt(0);
  if (isDigit(initial)) {
    if (!SHAPE_WORD.test(original)) return undefined;
    const handful = parseHandful(original, false);
    if (handful !== undefined) return handful;
    const garlic = parseGarlicCloves(original);
    if (garlic !== undefined) return garlic;
    const slices = SLICE_WORD.test(original) ? SLICES.exec(original) : null;
    const sliceCount = slices === null ? undefined : finite(Number(slices[1]));
    if (slices !== null && sliceCount !== undefined) {
      const adjective = slices[2];
      const { cleanName, description } = splitDescription(trimSpace(slices[3]!));
      const out: ParsedIngredient = { quantity: sliceCount, unit: "slice", unitCategory: "count", name: capitalize(cleanName), original };
      const combined = adjective !== undefined && description !== undefined ? `${adjective}, ${description}` : adjective ?? description;
      if (combined) out.description = combined;
      return out;
    }
    return undefined;
  }

  if (HEADER_INITIALS.has(String.fromCharCode(initial | 0x20)) && SECTION_HEADER.test(original)) {
    return { name: original, original };
  }
  if (isToTasteLine(original)) {
    const comma = original.indexOf(",");
    const name = capitalize(trimSpace(comma > 0 ? original.slice(0, comma) : original));
    return { unit: "to-taste", unitCategory: "special", name, original };
  }
  const lowerInitial = initial | 0x20;
  if (lowerInitial === 0x61 || lowerInitial === 0x70) {
    const pinch = PINCH.exec(original);
    if (pinch !== null) return specialUnit(original, pinch[1]!, "pinch");
  }
  return parseHandful(original, true) ?? parseNameFirst(original);
}

/** "A handful of parsley", and (also on a line that begins with a number) "basil a handful, torn". */
function parseHandful(original: string, leading: boolean): ParsedIngredient | undefined {
  if (!HANDFUL_WORD.test(original)) return undefined;
  const handful = leading ? HANDFUL.exec(original) : null;
  if (handful !== null) return specialUnit(original, handful[1]!, "handful");
  const trailing = TRAILING_HANDFUL.exec(original);
  if (trailing === null) return undefined;
  const out: ParsedIngredient = { unit: "handful", unitCategory: "special", name: capitalize(nameBeforeAmount(trailing[1]!)), original };
  if (trailing[2] !== undefined) out.description = trimSpace(trailing[2]);
  return out;
}

// ---------------------------------------------------------------- words around the amount

/** Two descriptions as one, the first in front; either may be absent. */
function joinDescriptions(first: string | undefined, second: string | undefined): string | undefined {
  if (first === undefined || first === "") return second === "" ? undefined : second;
  return second === undefined || second === "" ? first : `${first}, ${second}`;
}

/** "Juice" as "juice", but "JUICE" as it is. */
function lowerFirst(text: string): string {
  const code = text.charCodeAt(0);
  return isAsciiUpper(code) && !isAsciiUpper(text.charCodeAt(1)) ? String.fromCharCode(code + 0x20) + text.slice(1) : text;
}

// Words in front of an amount that say how much rather than what ("About 3
// cups stock", "Scant 1 tsp salt"): set aside, and kept in the description.
const LEADING_QUALIFIERS: ReadonlySet<string> = new Set([
  "about", "approximately", "approx", "approx.", "roughly", "around", "generous", "scant", "heaping",
  "heaped", "rounded", "level", "additional", "extra", "plus", "another", "good",
]);
// "A 3-pound chicken": an article is set aside too, but says nothing worth keeping.
const ARTICLES: ReadonlySet<string> = new Set(["a", "an"]);
const LEADING_SYMBOLS: ReadonlySet<number> = new Set([0x7e, 0x2248, 0x3c, 0x3e]); // ~ ≈ < >
const NUMBER_WORDS: ReadonlyMap<string, string> = new Map([
  ["one", "1"], ["two", "2"], ["three", "3"], ["four", "4"], ["five", "5"], ["six", "6"],
  ["seven", "7"], ["eight", "8"], ["nine", "9"], ["ten", "10"], ["eleven", "11"], ["twelve", "12"],
]);
// Longer than every word above ("approximately" has 13 characters).
const LONGEST_LEADING_WORD = 13;
const NUMBER_WORD_INITIALS = new Set(["o", "t", "f", "s", "e", "n"]);
const HALF = pattern("half\\s", "i");

/** A number word at `at` followed by a blank: its digits, or nothing. Sets `scanEnd` after the word. */
function numberWordAt(text: string, at: number): string | undefined {
  const end = wordEnd(text, at, 6);
  if (end - at > 6 || end >= text.length) return undefined;
  const digits = NUMBER_WORDS.get(text.slice(at, end).toLowerCase());
  if (digits !== undefined) scanEnd = end;
  return digits;
}

type Leading = { rest: string; setAside: string[]; article: boolean };

/**
 * Qualifier words, an article or a symbol from `from` on, up to the amount they
 * stand before; a number word ("Two 15-ounce cans") is the amount itself.
 * Nothing when the words do not end at an amount.
 */
function qualifiedAmount(text: string, from: number, setAside: string[]): Leading | undefined {
  let at = from;
  let article = false;
  for (let words = 0; words < 4; words++) {
    if (amountBeginsAt(text, at)) return at === 0 ? undefined : { rest: text.slice(at), setAside, article };
    const code = text.charCodeAt(at);
    if (LEADING_SYMBOLS.has(code)) {
      setAside.push(text.charAt(at));
      at = skipSpace(text, at + 1);
      article = false;
      continue;
    }
    const digits = numberWordAt(text, at);
    if (digits !== undefined) return { rest: digits + numberWordRange(text, skipSpace(text, scanEnd)), setAside, article: false };
    const end = wordEnd(text, at, LONGEST_LEADING_WORD);
    if (end - at > LONGEST_LEADING_WORD || end >= text.length) return undefined;
    const word = text.slice(at, end).toLowerCase();
    if (word === "half") {
      // "Juice of half a lemon"
      const articleAt = skipSpace(text, end);
      const articleEnd = wordEnd(text, articleAt, 2);
      if (articleEnd >= text.length || !ARTICLES.has(text.slice(articleAt, articleEnd).toLowerCase())) return undefined;
      return { rest: `½ ${text.slice(skipSpace(text, articleEnd))}`, setAside, article: false };
    }
    if (ARTICLES.has(word)) article = true;
    else if (LEADING_QUALIFIERS.has(word)) {
      setAside.push(word);
      article = false;
    } else return undefined;
    at = skipSpace(text, end);
  }
  return undefined;
}

/** The text after a number word, with "or two", "to three" right after it in digits too. */
function numberWordRange(text: string, at: number): string {
  if (isShortWordAt(text, at, 0x6f, 0x72) || isShortWordAt(text, at, 0x74, 0x6f)) {
    const upperAt = skipSpace(text, at + 2);
    const upper = numberWordAt(text, upperAt);
    if (upper !== undefined) return ` ${text.slice(at, at + 2)} ${upper}${text.slice(scanEnd)}`;
  }
  return ` ${text.slice(at)}`;
}

const OF_WORDS: ReadonlySet<string> = new Set(["of", "from"]);
const OF_WORD = pattern("\\s(?:of|from)\\s", "i");
// The parts of a fruit written before its amount without an "of": "Juice 1 lemon".
const CITRUS_PART = pattern("^(?:juice|zest|rind)\\b", "i");

/**
 * "Juice of 1 lemon", "Finely grated zest of 2 oranges", "Leaves from 4 sprigs
 * thyme": up to four words, then "of" or "from", then the amount the line is
 * about; "Juice 1 lemon" and "Zest ½ orange" go without the "of".
 */
function partOfAmount(text: string, citrus: boolean): Leading | undefined {
  let at = 0;
  for (let words = 0; words < 5; words++) {
    if (citrus && words > 0 && amountBeginsAt(text, at)) return { rest: text.slice(at), setAside: [lowerFirst(trimSpace(text.slice(0, at)))], article: false };
    const end = wordEnd(text, at, LONGEST_FORM);
    if (end - at > LONGEST_FORM || end >= text.length) return undefined;
    if (words > 0 && end - at <= 4 && OF_WORDS.has(text.slice(at, end).toLowerCase())) {
      const part = lowerFirst(trimSpace(text.slice(0, at)));
      return qualifiedAmount(text, skipSpace(text, end), [part]);
    }
    for (let i = at; i < end; i++) if (amountBeginsAt(text, i)) return undefined;
    at = skipSpace(text, end);
  }
  return undefined;
}

/** A line whose amount comes after a leading word or phrase, read as the line from its amount on. */
function parseLeadingWords(original: string): ParsedIngredient | undefined {
  const initial = String.fromCharCode(original.charCodeAt(0) | 0x20);
  if (!hasAmountChar(original) && !HALF.test(original) && !(NUMBER_WORD_INITIALS.has(initial) && numberWordAt(original, 0) !== undefined)) {
    return undefined;
  }
  const citrus = CITRUS_PART.test(original);
  const leading = qualifiedAmount(original, 0, []) ?? (citrus || OF_WORD.test(original) ? partOfAmount(original, citrus) : undefined);
  if (leading === undefined) return undefined;
  // "An 8-ounce package cream cheese" is one package, as "1 (8-ounce) package" is.
  let inner: ParsedIngredient | undefined;
  if (leading.article && beginsWithAmount(leading.rest)) {
    const counted = `1 ${leading.rest}`;
    if (withoutSize(counted, counted.includes("(")) !== undefined) inner = parseIngredient(counted);
  }
  inner ??= parseIngredient(leading.rest);
  if (inner.quantity === undefined && inner.unit === undefined) return undefined;
  const out: ParsedIngredient = { ...inner, original };
  const description = joinDescriptions(leading.setAside.join(" "), inner.description);
  if (description !== undefined) out.description = description;
  return out;
}

// ---------------------------------------------------------------- sizes after a count

function isMeasureUnit(unit: string | undefined): boolean {
  const category = unit === undefined ? undefined : unitInfo(unit)?.category;
  return category === "volume" || category === "weight" || category === "length";
}

/** A count unit ("can", "package", "bag") at `at`: the end of its word, or -1. */
function packUnitAt(text: string, at: number): number {
  const unit = unitAt(text, at);
  return unit !== undefined && unitInfo(unit)?.category === "count" ? scanEnd : -1;
}

const SIZE_QUALIFIERS: ReadonlySet<string> = new Set(["about", "approx", "approx.", "approximately", "roughly", "~"]);

/** Whether a text is a measure: an amount (or range) and a unit of volume, weight or length, then anything. */
function isMeasure(text: string): boolean {
  let from = 0;
  const firstEnd = wordEnd(text, 0, LONGEST_LEADING_WORD);
  if (firstEnd < text.length && SIZE_QUALIFIERS.has(text.slice(0, firstEnd).toLowerCase())) from = skipSpace(text, firstEnd);
  const amount = from === 0 ? text : text.slice(from);
  if (quantityAt(amount) === undefined) return false;
  let at = scanEnd;
  if (amount.charCodeAt(at) === 0x2d) at++;
  return isMeasureUnit(unitAt(amount, skipSpace(amount, at)));
}

// Where the size `sizeAt` or `parenthesisedSize` read ends.
let sizeEnd = 0;

function parenthesisedSize(text: string, at: number): string | undefined {
  const close = text.indexOf(")", at + 1);
  if (close < 0) return undefined;
  const inner = trimSpace(text.slice(at + 1, close));
  if (!isMeasure(inner)) return undefined;
  sizeEnd = close + 1;
  return inner;
}

/**
 * The size of what a count counts, at `at`: "(14-ounce)", "(6 oz)", "14-ounce",
 * and "14.5 oz" when a pack follows ("1 14.5 oz can") or `multiplied` says a
 * "2 x" came before it. `spaced` tells whether blanks part it from the count,
 * as every form but the parenthesised one needs.
 */
function sizeAt(text: string, at: number, spaced: boolean, multiplied = false): string | undefined {
  if (text.charCodeAt(at) === 0x28) return parenthesisedSize(text, at);
  if (!spaced || amountAt(text, at) === undefined) return undefined;
  const amountEnd = scanEnd;
  if (text.charCodeAt(amountEnd) === 0x2d) {
    if (!isMeasureUnit(unitAt(text, amountEnd + 1))) return undefined;
  } else {
    if (!isMeasureUnit(unitAt(text, skipSpace(text, amountEnd)))) return undefined;
    const unitEnd = scanEnd;
    const packStart = skipSpace(text, unitEnd);
    if (!multiplied && (packStart === unitEnd || packUnitAt(text, packStart) < 0)) return undefined;
    scanEnd = unitEnd;
  }
  sizeEnd = scanEnd;
  return text.slice(at, sizeEnd);
}

type Sized = { text: string; size: string };

const ONE_SPACE = pattern("\\s");

// The amount `withoutSize` read last and the line it read it from: the general
// form usually reads the same line again, and takes it from here.
let countText = "";
let countValue: number | undefined;
let countEnd = 0;
let countLower: number | undefined;

/** `quantityAt`, answered from what `withoutSize` read when it is the same text. */
function leadingQuantity(text: string): number | undefined {
  if (text !== countText) return quantityAt(text);
  scanEnd = countEnd;
  scanLower = countLower;
  return countValue;
}

/**
 * "1 (14-ounce) can tomatoes", "2 (6 oz) salmon fillets", "2 tins (400g)
 * chickpeas": the line without the size of what it counts, and that size.
 */
function withoutSize(line: string, hasParenthesis: boolean): Sized | undefined {
  // Without a parenthesis, a size is an amount or an "x" in the word after the count's first.
  if (!hasParenthesis) {
    const gap = line.search(ONE_SPACE);
    const second = gap < 0 ? Number.NaN : line.charCodeAt(skipSpace(line, gap));
    if (!isDigit(second) && glyphOf(second) === undefined && second !== 0x2e && second !== 0x78 && second !== 0x58 && second !== 0xd7) {
      return undefined;
    }
  }
  const count = quantityAt(line);
  countText = line;
  countValue = count;
  countEnd = scanEnd;
  countLower = scanLower;
  if (count === undefined) return undefined;
  const at = skipSpace(line, countEnd);
  const next = line.charCodeAt(at);
  // Most lines go on with a unit or a name and hold no parenthesis: no size to look for.
  if (next !== 0x28 && next !== 0x78 && next !== 0x58 && next !== 0xd7 && !amountBeginsAt(line, at) && !line.includes("(", at)) {
    return undefined;
  }
  const size = sizeAt(line, at, at > countEnd);
  if (size !== undefined) return { text: `${line.slice(0, countEnd)} ${line.slice(sizeEnd)}`, size };
  // "2 x 400g tins tomatoes", "1 × 2kg chicken"
  const times = line.charCodeAt(at);
  if ((times === 0x78 || times === 0x58 || times === 0xd7) && isSpaceCode(line.charCodeAt(at + 1))) {
    const multipliedSize = sizeAt(line, skipSpace(line, at + 1), true, true);
    if (multipliedSize !== undefined) return { text: `${line.slice(0, countEnd)} ${line.slice(sizeEnd)}`, size: multipliedSize };
  }
  // "2 tins (400g)": a parenthesis right after the word that may be the pack.
  const packWordEnd = wordEnd(line, at, LONGEST_FORM);
  if (packWordEnd - at > LONGEST_FORM || line.charCodeAt(skipSpace(line, packWordEnd)) !== 0x28) return undefined;
  const packEnd = packUnitAt(line, at);
  if (packEnd < 0) return undefined;
  const parenthesis = skipSpace(line, packEnd);
  if (line.charCodeAt(parenthesis) !== 0x28) return undefined;
  const packSize = parenthesisedSize(line, parenthesis);
  return packSize === undefined ? undefined : { text: `${line.slice(0, packEnd)} ${line.slice(sizeEnd)}`, size: packSize };
}

// ---------------------------------------------------------------- units after words

// Words between an amount and its unit: "2 heaping tablespoons", "1 very full pint".
const UNIT_QUALIFIERS: ReadonlySet<string> = new Set([
  "very", "full", "heaping", "heaped", "rounded", "level", "scant", "generous", "good", "large",
  "small", "medium", "big", "packed", "firmly", "lightly", "loosely", "tightly", "well", "fat",
]);

type LateUnit = { unit: string; remaining: string; words?: string };

/** The unit after the amount behind a hyphen ("3-pound") or qualifier words ("2 heaping tablespoons"). */
function unitAfterWords(text: string): LateUnit | undefined {
  if (text.charCodeAt(0) === 0x2d) {
    const unit = unitAt(text, 1);
    return unit === undefined ? undefined : { unit, remaining: collapseSpace(text.slice(scanEnd)) };
  }
  const start = skipSpace(text, 0);
  let at = start;
  for (let words = 0; words < 3; words++) {
    const end = wordEnd(text, at, 8);
    if (end - at > 8 || end >= text.length || !UNIT_QUALIFIERS.has(text.slice(at, end).toLowerCase())) return undefined;
    const next = skipSpace(text, end);
    const unit = unitAt(text, next);
    if (unit !== undefined) {
      const remaining = collapseSpace(text.slice(scanEnd));
      // With nothing after a counted unit, the words and the unit are the name: "2 large cloves".
      if (remaining === "" && unitInfo(unit)?.category === "count") return undefined;
      return { unit, remaining, words: collapseSpace(text.slice(start, end)) };
    }
    at = next;
  }
  return undefined;
}

type Amount = { quantity?: number; lower?: number; unit?: string; rest: string; words?: string };

/** The amount, its unit and the rest of a text that begins with its amount (or does not). */
function readAmount(text: string): Amount {
  // The text is trimmed and its blanks collapsed, so what follows the unit needs only trimming.
  const quantity = text === "" ? undefined : leadingQuantity(text);
  if (quantity === undefined) {
    const unit = text === "" ? undefined : unitAt(text, 0);
    return unit === undefined ? { rest: text } : { unit, rest: text.slice(skipSpace(text, scanEnd)) };
  }
  const lower = scanLower;
  const quantityEnd = scanEnd;
  const unit = unitAt(text, skipSpace(text, quantityEnd));
  if (unit !== undefined) return { quantity, lower, unit, rest: text.slice(skipSpace(text, scanEnd)) };
  const afterQuantity = text.slice(quantityEnd);
  const late = unitAfterWords(afterQuantity);
  if (late === undefined) return { quantity, lower, rest: trimSpace(afterQuantity) };
  return { quantity, lower, unit: late.unit, rest: late.remaining, words: late.words };
}

/** Drops a leading "of " ("1 cup of sugar"). */
function withoutOf(text: string): string {
  const rest = trimSpace(text);
  if ((rest.charCodeAt(0) | 0x20) === 0x6f && (rest.charCodeAt(1) | 0x20) === 0x66 && rest.charCodeAt(2) === 0x20) {
    return trimSpace(rest.slice(3));
  }
  return rest;
}

// ---------------------------------------------------------------- the name before the amount

type NameFirst = { name: string; amount: Amount; description?: string };

/**
 * "Butter, 4 tablespoons", "Ice water, about ½ cup", "Eggs, 2 large", "Pepper,
 * freshly ground, 1 tsp": the amount after one of the first commas; what stands
 * between the first comma and that one describes the name.
 */
function amountAfterComma(text: string, first: number): NameFirst | undefined {
  const name = trimSpace(text.slice(0, first));
  if (name === "") return undefined;
  for (let comma = first, commas = 0; comma >= 0 && commas < 3; comma = text.indexOf(",", comma + 1), commas++) {
    const named = amountAfterOneComma(text, comma);
    if (named === undefined) continue;
    const between = comma === first ? undefined : trimSpace(text.slice(first + 1, comma));
    return { name, amount: named.amount, description: joinDescriptions(between, named.description) };
  }
  return undefined;
}

function amountAfterOneComma(text: string, comma: number): Omit<NameFirst, "name"> | undefined {
  let tail = trimSpace(text.slice(comma + 1));
  let setAside: string | undefined;
  if (!amountBeginsAt(tail, 0)) {
    const leading = qualifiedAmount(tail, 0, []);
    if (leading === undefined) return undefined;
    tail = leading.rest;
    setAside = leading.setAside.join(" ");
  }
  const amount = readAmount(tail);
  if (amount.quantity === undefined) return undefined;
  const rest = amount.rest.charCodeAt(0) === 0x2c ? trimSpace(amount.rest.slice(1)) : amount.rest;
  return { amount, description: joinDescriptions(joinDescriptions(setAside, amount.words), rest) };
}

/** Where the word ending at `end` starts (after white space or at 0). */
function wordStartBefore(text: string, end: number): number {
  let i = end;
  while (i > 0 && !isSpaceCode(text.charCodeAt(i - 1))) i--;
  return i;
}

/** "Butter 4 tablespoons", "Cream 1 1/2 cups, whipped": an amount and any unit end the text before its first comma. */
function amountAndUnitAtEnd(text: string, comma: number): NameFirst | undefined {
  const head = comma < 0 ? text : trimSpace(text.slice(0, comma));
  const unitStart = wordStartBefore(head, head.length);
  if (unitStart === 0) return undefined;
  let amountEnd = spaceBefore(head, unitStart, 0);
  let unit = unitAt(head, unitStart);
  if (unit === undefined || scanEnd !== head.length) {
    // "fl oz"
    const pairStart = wordStartBefore(head, amountEnd);
    unit = pairStart > 0 ? unitAt(head, pairStart) : undefined;
    if (unit === undefined || scanEnd !== head.length) return undefined;
    amountEnd = spaceBefore(head, pairStart, 0);
  }
  // The amount is the last one to three words before the unit ("2", "1 1/2", "2 to 3").
  let start = amountEnd;
  let found = -1;
  for (let words = 0; words < 3 && start > 0; words++) {
    start = wordStartBefore(head, spaceBefore(head, start, 0));
    if (amountBeginsAt(head, start) && quantityAt(head.slice(start, amountEnd)) !== undefined && scanEnd === amountEnd - start) found = start;
  }
  if (found <= 0) return undefined;
  const name = trimSpace(head.slice(0, found));
  if (name === "" || beginsWithAmount(name)) return undefined;
  const amount = readAmount(head.slice(found));
  const description = comma < 0 ? undefined : trimSpace(text.slice(comma + 1));
  return { name, amount, description: description === "" ? undefined : description };
}

// ---------------------------------------------------------------- the cascade itself

export function parseIngredient(line: string): ParsedIngredient {
  const original = trimSpace(line);
  if (original === "") return { name: "", original: "" };
  // A line ending with a colon is a header whatever it begins with.
  if (original.charCodeAt(original.length - 1) === 0x3a) return { name: original, original };

  const initial = original.charCodeAt(0);
  const amountFirst = amountBeginsAt(original, 0);
  if (!amountFirst) {
    const leading = parseLeadingWords(original);
    if (leading !== undefined) return leading;
  }

  const shaped = parseShape(original);
  if (shaped !== undefined) return shaped;

  // A line without notes has its blanks collapsed first, so that no reader
  // after this one walks a long blank run again; notes keep theirs as written.
  const parenthesis = original.includes("(");
  const hasNotes = parenthesis || original.includes("_");
  const spaced = hasNotes ? original : collapseSpace(original);
  const sized = amountFirst && isDigit(initial) ? withoutSize(spaced, parenthesis) : undefined;
  const text = sized === undefined ? spaced : sized.text;

  let clean = text;
  let notes: string | undefined;
  if (hasNotes) {
    const extracted = extractNotes(text);
    clean = extracted.clean;
    if (extracted.notes.length > 0) notes = extracted.notes.join("; ");
  } else if (sized !== undefined) {
    clean = collapseSpace(text);
  }

  if (sized === undefined && isDigit(clean.charCodeAt(0))) {
    const can = CANS.exec(clean);
    const canCount = can === null ? undefined : finite(Number(can[1]));
    if (can !== null && canCount !== undefined && CAN_SIZE.test(original)) {
      const { cleanName, description } = splitDescription(trimSpace(can[2]!));
      const out: ParsedIngredient = { quantity: canCount, unit: "can", unitCategory: "count", name: capitalize(cleanName), original };
      if (description !== undefined) out.description = description;
      if (notes !== undefined) out.notes = notes;
      return out;
    }
  }

  if (!amountBeginsAt(clean, 0) && hasAmountChar(clean)) {
    const comma = clean.indexOf(",");
    const named = (comma > 0 ? amountAfterComma(clean, comma) : undefined) ?? amountAndUnitAtEnd(clean, comma);
    if (named !== undefined) {
      const { quantity, lower, unit } = named.amount;
      const out = measured(quantity, lower, unit, capitalize(named.name), original);
      if (named.description !== undefined) out.description = named.description;
      if (notes !== undefined) out.notes = notes;
      return out;
    }
  }

  const split = splitAlternatives(clean, true);
  let main = trimSpace(split.main);
  let alternatives = split.alternatives;
  // "3 or 4 shallots" is a range, not 3 with "4 shallots" instead.
  const last = alternatives.length - 1;
  if (last >= 0 && amountBeginsAt(alternatives[last]!, 0) && isBareAmount(main)) {
    main = `${main} or ${alternatives[last]!}`;
    alternatives = alternatives.slice(0, last);
  }
  const { quantity, lower, unit, rest, words } = readAmount(main);

  const { cleanName, description } = splitDescription(withoutOf(rest));
  const noAmount = (quantity === undefined || quantity === 0) && unit === undefined;
  const name = cleanName === "" && noAmount ? original : cleanName;

  const out = measured(quantity, lower, unit, capitalize(name), original);
  const described = joinDescriptions(sized?.size, joinDescriptions(words, description));
  if (described !== undefined) out.description = described;
  if (alternatives.length > 0) out.alternatives = alternatives;
  if (notes !== undefined) out.notes = notes;
  if (sized !== undefined) {
    // A counted pack of a given size has no volume or weight of its own here;
    // a tin is a can, as on a can line.
    delete out.quantitySI;
    delete out.unitSI;
    if (unit === "tin") out.unit = "can";
    const category = unit === undefined ? undefined : unitInfo(unit)?.category;
    if (category !== undefined) out.unitCategory = category;
  }
  return out;
}

/** Whether a trimmed text is nothing but one amount. */
function isBareAmount(text: string): boolean {
  return quantityAt(text) !== undefined && scanEnd === text.length;
}
