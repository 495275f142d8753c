// Readers of numbers stored as text (servings, sort orders, grocery amounts).

/** A value that is not set (null or empty text), an integer, or text without leading digits. */
export type TextInteger = { readonly kind: "unset" } | { readonly kind: "int"; readonly value: number } | { readonly kind: "invalid" };

// Leading white space, one optional sign, then digits; the rest is ignored ("4 people" is 4).
const integerPrefix = /^\s*([+-]?\d+)/;
const decimalPrefix = /^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)/;

export function readIntegerText(text: string | null | undefined): TextInteger {
  if (text == null || text === "") return { kind: "unset" };
  const match = integerPrefix.exec(text);
  if (!match?.[1]) return { kind: "invalid" };
  return { kind: "int", value: Number.parseInt(match[1], 10) };
}

/** An integer read from text, or `fallback` when it is not set or not a number. */
export const integerTextOr = (text: string | null | undefined, fallback: number): number => {
  const read = readIntegerText(text);
  return read.kind === "int" ? read.value : fallback;
};

/** The decimal number at the start of the text, or null when there is none. */
export function readDecimalText(text: string | null | undefined): number | null {
  if (text == null) return null;
  const match = decimalPrefix.exec(text);
  if (!match?.[1]) return null;
  const value = Number.parseFloat(match[1]);
  return Number.isFinite(value) ? value : null;
}
