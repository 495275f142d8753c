// The normal form of an ingredient name, and the edit distance its grouping uses.
//
// The normal form is stored: it keys the user's remembered aisles and is kept on
// grocery items. Its rules are therefore frozen, odd results included (it strips
// a trailing "s" from any word, so "glass" becomes "glas"); changing them would
// orphan every stored key. The golden fixture beside the tests guards this.

import { isWhiteSpace, pattern, trimSpace, words } from "./text.ts";

export const NAME_STOP_WORDS: ReadonlySet<string> = new Set([
  "a", "an", "the", "of", "for", "with", "and", "or",
  "fresh", "dried", "frozen", "canned",
  "chopped", "diced", "sliced", "minced", "crushed", "ground", "whole",
  "large", "medium", "small", "thin", "thick", "finely", "coarsely",
  "optional", "to", "taste", "room", "temperature",
]);

const IRREGULAR_SINGULARS: ReadonlyMap<string, string> = new Map([
  ["leaves", "leaf"],
  ["halves", "half"],
  ["selves", "self"],
  ["children", "child"],
  ["geese", "goose"],
  ["teeth", "tooth"],
  ["feet", "foot"],
  ["mice", "mouse"],
  ["dice", "die"],
]);

// Tried in order; the first suffix that ends the word wins.
export const SINGULAR_RULES: readonly (readonly [suffix: string, replacement: string])[] = [
  ["ies", "y"],
  ["ves", "f"],
  ["oes", "o"],
  ["es", ""],
  ["s", ""],
];

// Looked up with the sorted form, so a key whose words are not in sorted order
// ("olive oil") can never match. Kept whole because stored keys came from it.
export const NAME_REORDER_MAP: ReadonlyMap<string, string> = new Map([
  ["bell pepper", "pepper bell"],
  ["red pepper", "pepper red bell"],
  ["green pepper", "pepper green bell"],
  ["yellow pepper", "pepper yellow bell"],
  ["heavy cream", "cream heavy"],
  ["sour cream", "cream sour"],
  ["cream cheese", "cheese cream"],
  ["cheddar cheese", "cheese cheddar"],
  ["parmesan cheese", "cheese parmesan"],
  ["mozzarella cheese", "cheese mozzarella"],
  ["olive oil", "oil olive"],
  ["vegetable oil", "oil vegetable"],
  ["coconut oil", "oil coconut"],
  ["sesame oil", "oil sesame"],
  ["black pepper", "pepper black"],
  ["white pepper", "pepper white"],
  ["cayenne pepper", "pepper cayenne"],
  ["green onion", "onion green"],
  ["red onion", "onion red"],
  ["sweet potato", "potato sweet"],
  ["russet potato", "potato russet"],
]);

export const DEFAULT_SIMILARITY_THRESHOLD = 0.85;

const PARENTHESISED = /\([^)]*\)/g;
const WHITE_SPACE_RUN = pattern("\\s+");

/** Lower-cases without regard to the user's locale (no Turkish dotless i). */
function lowerCase(text: string): string {
  return text.toLowerCase();
}

export function singularize(word: string): string {
  const lower = lowerCase(word);
  const irregular = IRREGULAR_SINGULARS.get(lower);
  if (irregular !== undefined) return irregular;
  for (const [suffix, replacement] of SINGULAR_RULES) {
    if (lower.endsWith(suffix)) return lower.slice(0, lower.length - suffix.length) + replacement;
  }
  return lower;
}

/**
 * Keeps ASCII letters, digits, underscores, hyphens and white space; everything
 * else goes without a blank in its place, accented letters and other scripts
 * too. (A loop: the same filter as a regular expression with the full
 * white-space class runs an order of magnitude slower.)
 */
function keepNameCharacters(text: string): string {
  let kept = "";
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    const keep =
      (code >= 0x61 && code <= 0x7a) || // a-z
      (code >= 0x30 && code <= 0x39) || // 0-9
      (code >= 0x41 && code <= 0x5a) || // A-Z
      code === 0x5f || // _
      code === 0x2d || // -
      isWhiteSpace(text[i]!);
    if (!keep) {
      kept += text.slice(start, i);
      start = i + 1;
    }
  }
  return start === 0 ? text : kept + text.slice(start);
}

/** Cuts a comma part that says nothing but stop words ("onion, chopped"). */
function cutStopWordCommaPart(text: string): string {
  const comma = text.indexOf(",");
  if (comma < 0) return text;
  // "onion," leaves one empty word, which is no stop word: nothing is cut.
  const rest = trimSpace(text.slice(comma + 1)).split(WHITE_SPACE_RUN);
  return rest.every((word) => NAME_STOP_WORDS.has(word)) ? text.slice(0, comma) : text;
}

export function normalizeIngredientName(name: string): string {
  return normalizeLowerCased(lowerCasedName(name));
}

/** The name lower-cased and trimmed: the first step of the normal form, and the aisle categoriser's other form. */
export function lowerCasedName(name: string): string {
  return trimSpace(lowerCase(name));
}

/** The normal form of a name that `lowerCasedName` has given already. */
export function normalizeLowerCased(lowerCased: string): string {
  let text = lowerCased.replace(PARENTHESISED, "");
  text = cutStopWordCommaPart(text);
  text = keepNameCharacters(text);
  const kept = words(text)
    .filter((word) => !NAME_STOP_WORDS.has(word))
    .map(singularize);
  // Default sort compares UTF-16 code units, which is the order the stored keys use.
  kept.sort();
  const sorted = kept.join(" ");
  return NAME_REORDER_MAP.get(sorted) ?? sorted;
}

/** Edit distance over UTF-16 code units; insertion, deletion and substitution cost 1. */
export function levenshtein(a: string, b: string): number {
  return boundedLevenshtein(a, b, Math.max(a.length, b.length));
}

// One row of the distance table, reused between calls (grouping computes many).
let rowBuffer = new Uint32Array(64);

/**
 * The edit distance when it is at most `limit`, else some value above `limit`:
 * once every cell of a row exceeds the limit, the distance can only grow.
 */
export function boundedLevenshtein(a: string, b: string, limit: number): number {
  if (a === b) return 0;
  // One row over the shorter text.
  const [outer, inner] = a.length >= b.length ? [a, b] : [b, a];
  if (inner.length === 0) return outer.length;
  if (outer.length - inner.length > limit) return limit + 1;
  if (rowBuffer.length <= inner.length) rowBuffer = new Uint32Array(inner.length * 2);
  const row = rowBuffer;
  for (let j = 0; j <= inner.length; j++) row[j] = j;
  for (let i = 1; i <= outer.length; i++) {
    let diagonal = row[0]!;
    row[0] = i;
    let rowMinimum = i;
    const code = outer.charCodeAt(i - 1);
    for (let j = 1; j <= inner.length; j++) {
      const above = row[j]!;
      const cell = Math.min(above + 1, row[j - 1]! + 1, diagonal + (code === inner.charCodeAt(j - 1) ? 0 : 1));
      row[j] = cell;
      if (cell < rowMinimum) rowMinimum = cell;
      diagonal = above;
    }
    if (rowMinimum > limit) return limit + 1;
  }
  return row[inner.length]!;
}

export function nameSimilarity(a: string, b: string): number {
  if (a === b) return 1;
  if (a.length === 0 || b.length === 0) return 0;
  return 1 - levenshtein(a, b) / Math.max(a.length, b.length);
}
