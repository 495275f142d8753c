// Recipe values as pages write them: ISO durations, yields and ratings.

const ISO_DURATION = /^P(?:(\d+)D)?T?(?:(\d+(?:\.\d+)?)H)?(?:(\d+(?:\.\d+)?)M)?(?:(\d+(?:\.\d+)?)S)?$/i;

/**
 * An ISO 8601 duration as display text ("1h 30m", "2 hours", "45 min"); other
 * text is kept as written, and a zero or missing duration gives none. The "T"
 * is optional, so a month designator reads as minutes.
 */
export function parseIsoDuration(text: string | undefined): string | undefined {
  if (text === undefined || text === "") return undefined;
  const match = ISO_DURATION.exec(text);
  if (match === null) return text;
  const [, days, hours, minutes, seconds] = match.map((part) => (part === undefined ? 0 : Number(part)));
  // Math.round rounds halves up, and every total here is non-negative.
  const total = Math.round((days! * 24 + hours!) * 60 + minutes! + seconds! / 60);
  if (total === 0) return undefined;
  const h = Math.floor(total / 60);
  const m = total % 60;
  if (h > 0 && m > 0) return `${h}h ${m}m`;
  if (h > 0) return h > 1 ? `${h} hours` : `${h} hour`;
  return `${m} min`;
}

/**
 * A value read where text is wanted, degrading instead of failing: numbers and
 * booleans by their text form, a list as its readable elements joined with line
 * feeds, an object by its `text`, `name` or `@value`; anything else is none.
 */
export function textOf(value: unknown, depth = 0): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  // Page data is not trusted to be shallow.
  if (depth > 8 || typeof value !== "object" || value === null) return undefined;
  if (Array.isArray(value)) {
    const parts = value.map((item) => textOf(item, depth + 1)).filter((part): part is string => part !== undefined && part.trim() !== "");
    return parts.length === 0 ? undefined : parts.join("\n");
  }
  const object = value as { readonly [key: string]: unknown };
  for (const key of ["text", "name", "@value"]) {
    const text = textOf(object[key], depth + 1);
    if (text !== undefined) return text;
  }
  return undefined;
}

/** A value that may be one item or a list of them; missing gives none. */
export const asList = (value: unknown): readonly unknown[] => (value === undefined || value === null ? [] : Array.isArray(value) ? value : [value]);

/** The yield with the longest text form (the first of equal length), trimmed; none when empty. */
export function pickRecipeYield(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  let best: string | undefined;
  for (const item of asList(value)) {
    const text = textOf(item);
    if (text !== undefined && (best === undefined || text.length > best.length)) best = text;
  }
  const trimmed = best?.trim();
  return trimmed === "" ? undefined : trimmed;
}

const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?$/i;

/** A number, or text that is a decimal number; anything else is not a number. */
export function decimalNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string" && DECIMAL.test(value.trim())) return Number(value.trim());
  return Number.NaN;
}

/**
 * A rating on a 0–10 scale from a value out of `scale`. A scale of 0 or a value
 * that is not a number gives 0 (none); results outside the scale are clamped.
 */
export function ratingOnTen(value: unknown, scale: unknown): number {
  const rating = Math.round((decimalNumber(value) / decimalNumber(scale)) * 10);
  return Number.isFinite(rating) ? Math.min(10, Math.max(0, rating)) : 0;
}
