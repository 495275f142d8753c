// Text helpers shared by the ingredient modules.
//
// Ingredient patterns treat white space as Unicode White_Space (the no-break
// space included), while \d, \w and \b stay ASCII. JavaScript's own \s differs
// (it takes U+FEFF and misses U+0085), and its u flag would widen \w and \b, so
// patterns are written with \s and compiled by `pattern`, which swaps in the
// exact class.

const WHITE_SPACE_CHARS = "\\t-\\r \\x85\\xa0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";

/** One white-space character, as a character class body for patterns built by hand. */
export const WS = `[${WHITE_SPACE_CHARS}]`;

const WS_CODES = new Set<number>([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680,
  0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a,
  0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);

export function isWhiteSpace(char: string): boolean {
  return isSpaceCode(char.charCodeAt(0));
}

/** Whether a UTF-16 code unit is white space; the common cases are decided without a set lookup. */
export function isSpaceCode(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  return code >= 0x85 && WS_CODES.has(code);
}

/**
 * Compiles a pattern written in the usual Perl-style syntax. `\s` becomes the
 * White_Space class (also inside brackets); `.` matches any character, line
 * breaks included, so a stray break inside a line is just more text and a tail
 * such as `(.+)$` matches in one pass.
 */
export function pattern(source: string, flags = ""): RegExp {
  if (flags.includes("u") || flags.includes("v")) throw new Error("ingredient patterns are ASCII patterns");
  let out = "";
  let inClass = false;
  for (let i = 0; i < source.length; i++) {
    const char = source[i]!;
    if (char === "\\") {
      const next = source[i + 1] ?? "";
      i++;
      if (next === "s") out += inClass ? WHITE_SPACE_CHARS : WS;
      else if (next === "S") {
        if (inClass) throw new Error("\\S inside a character class is not supported");
        out += `[^${WHITE_SPACE_CHARS}]`;
      } else out += char + next;
    } else if (inClass) {
      if (char === "]") inClass = false;
      out += char;
    } else if (char === "[") {
      inClass = true;
      out += char;
    } else if (char === ".") {
      out += "[^]";
    } else {
      out += char;
    }
  }
  return new RegExp(out, flags);
}

/** Trims Unicode white space at both ends (a loop: a `\s+$` search is quadratic on long blank runs). */
export function trimSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && isSpaceCode(text.charCodeAt(start))) start++;
  while (end > start && isSpaceCode(text.charCodeAt(end - 1))) end--;
  return start === 0 && end === text.length ? text : text.slice(start, end);
}

const WS_RUN = pattern("\\s+", "g");

// White space other than a single blank: what collapsing would change.
const NEEDS_COLLAPSE = new RegExp(`[${WHITE_SPACE_CHARS.replace(" ", "")}]|  `);
// The same, as runs: replacing only these leaves the single blanks alone.
const COLLAPSIBLE_RUN = new RegExp(`${WS}${WS}+|[${WHITE_SPACE_CHARS.replace(" ", "")}]`, "g");

/** Every run of white space as one blank, trimmed; a text that is so already comes back as it is. */
export function collapseSpace(text: string): string {
  const trimmed = trimSpace(text);
  return NEEDS_COLLAPSE.test(trimmed) ? trimSpace(trimmed.replace(COLLAPSIBLE_RUN, " ")) : trimmed;
}

/** Words between runs of white space, without empty ends. */
export function words(text: string): string[] {
  const trimmed = trimSpace(text);
  return trimmed === "" ? [] : trimmed.split(WS_RUN);
}

/** First character in upper case, the rest as written. */
export function capitalize(text: string): string {
  const code = text.charCodeAt(0);
  // ASCII first: the common case, decided without building a code point.
  if (code < 0x80) return code >= 0x61 && code <= 0x7a ? String.fromCharCode(code - 0x20) + text.slice(1) : text;
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const head = String.fromCodePoint(first);
  return head.toUpperCase() + text.slice(head.length);
}

/** The text without any trailing full stops. */
export function stripTrailingStops(text: string): string {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 0x2e) end--;
  return text.slice(0, end);
}

/** A pure function of text remembered across calls; what it holds is forgotten whole once it reaches `limit`. */
export function remembered<T>(compute: (text: string) => T, limit = 20_000): (text: string) => T {
  let known = new Map<string, T>();
  return (text) => {
    let result = known.get(text);
    if (result === undefined) {
      if (known.size >= limit) known = new Map();
      result = compute(text);
      known.set(text, result);
    }
    return result;
  };
}
