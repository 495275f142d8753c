// Whether two ingredient names are one thing to buy, and the grouping of a
// grocery list by it. A name is read word by word: misspellings of known words
// mended, other names of one product replaced by its name (`grouping-synonyms.ts`),
// then its words sorted into product words, variety words and modifiers
// (`grouping-words.ts`). Names are compared by their product words; two named
// varieties of one product are two things to buy. The grouping is worked out
// whenever a list is shown and is never stored, so it may read more of a name
// than the stored normal form keeps ("crushed" and "ground" matter here).

import { AISLE_DICTIONARY } from "./aisles.ts";
import { ALONE_SYNONYMS, SYNONYMS } from "./grouping-synonyms.ts";
import { KIND_NOUNS, MODIFIER_BESIDE, MODIFIER_WORDS, PRODUCT_BESIDE, PRODUCT_WORDS, VARIETIES } from "./grouping-words.ts";
import { DEFAULT_SIMILARITY_THRESHOLD, boundedLevenshtein, normalizeIngredientName } from "./normalize.ts";
import { speller } from "./spelling.ts";
import { remembered } from "./text.ts";

/** A name as the grouping compares it. */
export type ProductWords = {
  /** The product words, sorted. */
  readonly words: readonly string[];
  /** `words` joined by blanks: names with equal texts and varieties are the same ingredient. */
  readonly text: string;
  /** The product words in the name's own order, without blanks ("bread crumbs" meets "breadcrumbs"). */
  readonly joined: string;
  /** The variety words, sorted and joined by blanks; empty for a name that names no variety. */
  readonly variety: string;
};

// Plurals whose singular the general rules below would get wrong.
const IRREGULAR_PLURALS: ReadonlyMap<string, string> = new Map([
  ["leaves", "leaf"], ["halves", "half"], ["loaves", "loaf"], ["knives", "knife"], ["calves", "calf"],
  ["chilies", "chili"], ["chillies", "chilli"], ["molasses", "molasses"], ["geese", "goose"], ["kiwis", "kiwi"],
]);

/** A word's singular, for comparing: "tomatoes" tomato, "berries" berry, "peaches" peach, "olives" olive. */
export function singularWord(word: string): string {
  const irregular = IRREGULAR_PLURALS.get(word);
  if (irregular !== undefined) return irregular;
  if (word.length <= 3 || !word.endsWith("s")) return word;
  // glass, hummus, asparagus, couscous, swiss: no plural "s".
  if (word.endsWith("ss") || word.endsWith("us") || word.endsWith("is")) return word;
  if (word.length > 4 && word.endsWith("ies")) return `${word.slice(0, -3)}y`;
  if (word.endsWith("oes") || /(?:ch|sh|x|z)es$/.test(word)) return word.slice(0, -2);
  return word.slice(0, -1);
}

const DIACRITICS = /\p{M}+/gu;
const PARENTHESISED = /\([^)]*\)/g;
const APOSTROPHES = /['\u2019]/g;
const WORD_BREAKS = /[^\p{L}\p{N}-]+/u;
const EDGE_HYPHENS = /^-+|-+$/g;
const DIGIT = /\p{N}/u;

/**
 * The words of a name: lower case, accents dropped (so a typed "creme" meets
 * "crème"), letters of every script kept, parenthesised parts, amounts and
 * punctuation left out, each word in its singular.
 */
export function nameWords(name: string): string[] {
  return writtenWords(name).map(singularWord);
}

/** The words of a name as `nameWords` reads them, but as written, plurals and all. */
function writtenWords(name: string): string[] {
  const text = name.normalize("NFD").replace(DIACRITICS, "").toLowerCase().replace(PARENTHESISED, " ").replace(APOSTROPHES, "");
  const result: string[] = [];
  for (const piece of text.split(WORD_BREAKS)) {
    const word = piece.replace(EDGE_HYPHENS, "");
    // "2", "1-inch", "14-oz", "500g": amounts say how much, not what.
    if (word === "" || DIGIT.test(word)) continue;
    result.push(word);
  }
  return result;
}

/**
 * A written word in its singular, misspellings mended: the word as written is
 * tried too, since a plural rule may cut a misspelt word short ("asparagas").
 */
function readWord(written: string): string {
  const singular = singularWord(written);
  if (isKnownWord(singular)) return singular;
  const mended = correctSpelling(written);
  return mended !== written ? singularWord(mended) : correctSpelling(singular);
}

const meets = (words: ReadonlySet<string> | undefined, others: readonly string[]): boolean =>
  words !== undefined && others.some((other) => words.has(other));

/** Whether `word` changes nothing about what is bought, beside the `others` of its name. */
function isModifier(word: string, others: readonly string[]): boolean {
  if (meets(MODIFIER_BESIDE.get(word), others)) return true;
  if (meets(PRODUCT_BESIDE.get(word), others)) return false;
  if (meets(KIND_NOUNS.get(word), others)) return true;
  return MODIFIER_WORDS.has(word);
}

/** Whether the word at `index` names a variety of a head that follows it ("red onion", "yukon gold potatoes"). */
function isVariety(words: readonly string[], index: number): boolean {
  const word = words[index]!;
  for (let j = index + 1; j < words.length; j++) if (VARIETIES.get(words[j]!)?.has(word) === true) return true;
  return false;
}

type PhraseTable = { readonly names: ReadonlyMap<string, readonly string[]>; readonly longest: number };
let phraseTable: PhraseTable | undefined;

/** Every name of the synonym table, read as names are read, with the words of the product it names. */
function synonymPhrases(): PhraseTable {
  if (phraseTable !== undefined) return phraseTable;
  const names = new Map<string, readonly string[]>();
  let longest = 1;
  for (const [canonical, others] of SYNONYMS) {
    const target = nameWords(canonical);
    for (const other of [canonical, ...others]) {
      const words = nameWords(other);
      names.set(words.join(" "), target);
      longest = Math.max(longest, words.length);
    }
  }
  phraseTable = { names, longest };
  return phraseTable;
}

/** The words with every name of the synonym table replaced by its product's name, longest names first. */
function withSynonyms(words: readonly string[]): string[] {
  const { names, longest } = synonymPhrases();
  const result: string[] = [];
  for (let i = 0; i < words.length; ) {
    let matched = false;
    for (let length = Math.min(longest, words.length - i); length > 0; length--) {
      const target = names.get(words.slice(i, i + length).join(" "));
      if (target === undefined) continue;
      result.push(...target);
      i += length;
      matched = true;
      break;
    }
    if (!matched) result.push(words[i++]!);
  }
  return result;
}

let aloneNames: ReadonlyMap<string, readonly string[]> | undefined;

/** The product a name of this one word means when it stands alone, in the singular or plural it is written in. */
function aloneSynonym(word: string, name: string): readonly string[] | undefined {
  aloneNames ??= new Map(ALONE_SYNONYMS.flatMap(([canonical, others]) => others.map((other) => [other, nameWords(canonical)] as const)));
  const plural = `${word}s`;
  const written = name.toLowerCase().split(/[^\p{L}]+/u).includes(plural) ? plural : word;
  return aloneNames.get(written) ?? aloneNames.get(word);
}

// "(1 can)", "(two 15-oz tins)": a note that says how the thing comes packed.
const PACK_NOTE = /\([^)]*\b(?:cans?|tins?|jars?)\b[^)]*\)/i;

function computeProductWords(name: string): ProductWords {
  // What follows the first comma says how to prepare it ("leeks, white parts only"), not what to buy.
  const comma = name.indexOf(",");
  const read = writtenWords(comma > 0 ? name.slice(0, comma) : name).map(readWord);
  if (PACK_NOTE.test(name)) read.push("can");
  // A second pass reads names whose words the first pass spelt the table's way ("birds eye chillies").
  const once = withSynonyms(read);
  const all = once.length === read.length && once.every((word, i) => word === read[i]) ? once : withSynonyms(once);
  const core: string[] = [];
  const variety: string[] = [];
  all.forEach((word, i) => {
    const others = all.filter((_, j) => j !== i);
    if (meets(MODIFIER_BESIDE.get(word), others)) return;
    if (!meets(PRODUCT_BESIDE.get(word), others) && isVariety(all, i)) variety.push(word);
    else if (!isModifier(word, others)) core.push(word);
  });
  // A name of modifiers only ("whole cloves", "fresh") is its last word: English puts the thing last.
  if (core.length === 0 && all.length > 0) core.push(all[all.length - 1]!);
  const alone = core.length === 1 && variety.length === 0 ? aloneSynonym(core[0]!, name) : undefined;
  if (alone !== undefined) core.splice(0, 1, ...alone);
  // "sun dried" and "sun-dried", "semisweet" and "semi-sweet": one spelling.
  const joined = core.join("").replaceAll("-", "");
  const words = [...new Set(core)].sort();
  return { words, text: words.join(" "), joined, variety: variety.toSorted().join(" ").replaceAll("-", "") };
}

/** The product words of a name; remembered, since a list repeats its names on every change. */
export const productWords: (name: string) => ProductWords = remembered(computeProductWords);

let knownWords: ReadonlySet<string> | undefined;

const tableWords = (table: ReadonlyMap<string, ReadonlySet<string>>): string[] => [...table].flatMap(([key, words]) => [key, ...words]);

/** Words the tables, the synonym table and the aisle dictionary know: two of them are two words, not a misspelling. */
function vocabulary(): ReadonlySet<string> {
  knownWords ??= new Set([
    ...PRODUCT_WORDS,
    ...MODIFIER_WORDS,
    ...[PRODUCT_BESIDE, MODIFIER_BESIDE, KIND_NOUNS, VARIETIES].flatMap(tableWords),
    ...SYNONYMS.flatMap(([canonical, others]) => [canonical, ...others]).flatMap(nameWords),
    ...[...AISLE_DICTIONARY.keys()].flatMap(nameWords),
  ]);
  return knownWords;
}

const isKnownWord = (word: string): boolean => vocabulary().has(word);

let spell: ((word: string) => string) | undefined;

/**
 * A long word no table knows, read as the known word it misspells, when there
 * is one. Never as a modifier: a product word misread as one ("corned" as
 * "cored") would vanish from the name and merge it with another.
 */
function correctSpelling(word: string): string {
  spell ??= speller(vocabulary(), (known) => !MODIFIER_WORDS.has(known), (known) => synonymPhrases().names.get(known)?.join(" ") ?? known);
  return spell(word);
}

/** "chili" and "chilli", "filet" and "fillet": one word with a letter doubled. */
function isDoubledLetter(a: string, b: string): boolean {
  const [short, long] = a.length < b.length ? [a, b] : [b, a];
  if (long.length !== short.length + 1) return false;
  for (let i = 1; i < long.length; i++) {
    if (long[i] === long[i - 1] && long.slice(0, i) + long.slice(i + 1) === short) return true;
  }
  return false;
}

/**
 * Whether two different words may be one misspelt: they start alike (a cook
 * rarely misspells the first letter; "mustard" is not "custard"), and they are
 * not two words the tables know ("paste" and "pasta"), unless one only doubles
 * a letter of the other.
 */
function mayBeMisspelling(a: string, b: string): boolean {
  if (a[0] !== b[0]) return false;
  return isDoubledLetter(a, b) || !(isKnownWord(a) && isKnownWord(b));
}

/** The largest edit distance between texts of these lengths that still reaches the threshold. */
function distanceLimit(longer: number, threshold: number): number {
  // Found with the very expression `nameSimilarity` uses, so rounding cannot make the two disagree.
  let limit = Math.min(longer, Math.floor((1 - threshold) * longer) + 1);
  while (limit >= 0 && 1 - limit / longer < threshold) limit--;
  return limit;
}

/**
 * Whether two compared names are the same ingredient: their varieties agree
 * and their product words are the same (`sameProductWords`).
 */
export function sameProduct(a: ProductWords, b: ProductWords, threshold: number): boolean {
  return varietiesAgree(a.variety, b.variety) && sameProductWords(a, b, threshold);
}

/** A name without a variety goes with any; two named varieties only when they are the same. */
const varietiesAgree = (a: string, b: string): boolean => a === "" || b === "" || a === b;

/**
 * Whether two names have the same product words, varieties aside: the same
 * words; or the same words run together; or as many words, the differing ones
 * possible misspellings of each other and either only a doubled letter apart
 * or the whole texts at least `threshold` alike (`nameSimilarity`), which
 * catches "tomatoe" and "parmigiana" but never a word inside another ("egg",
 * "eggplant").
 */
function sameProductWords(a: ProductWords, b: ProductWords, threshold: number): boolean {
  if (a.text === b.text) return true;
  if (a.text === "" || b.text === "") return false;
  if (a.joined === b.joined) return true;
  if (a.words.length !== b.words.length) return false;
  let onlyDoubled = true;
  for (let i = 0; i < a.words.length; i++) {
    const [x, y] = [a.words[i]!, b.words[i]!];
    if (x === y) continue;
    if (!mayBeMisspelling(x, y)) return false;
    onlyDoubled &&= isDoubledLetter(x, y);
  }
  // A doubled letter is a spelling of its own, however short the word.
  if (onlyDoubled) return true;
  const limit = distanceLimit(Math.max(a.text.length, b.text.length), threshold);
  return limit >= 0 && boundedLevenshtein(a.text, b.text, limit) <= limit;
}

export function isSameIngredient(a: string, b: string, threshold: number = DEFAULT_SIMILARITY_THRESHOLD): boolean {
  return sameProduct(productWords(a), productWords(b), threshold);
}

/**
 * Groups items whose names are the same ingredient. Each item joins the first
 * group (in creation order) whose first item's product words it matches and
 * whose variety agrees with its own, not the most similar one. A group takes
 * the variety of the first of its items that names one: "onion" may join "red
 * onion", and after that "white onion" opens a group of its own. A group's key
 * is the normal form of its first item; when an earlier group holds that key
 * already (the normal form drops words such as "crushed" and "red" that tell
 * products apart), the product and variety words follow it after a "|".
 */
export function groupSimilarItems<T extends { readonly item: string }>(
  items: readonly T[],
  threshold: number = DEFAULT_SIMILARITY_THRESHOLD,
): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  // Product words met so far -> key of the group they went to.
  const groupOfWords = new Map<string, string>();
  const groupNames: ProductWords[] = [];
  const groupKeys: string[] = [];
  // The variety each group has taken so far and its items, by index, and the index of each key.
  const groupVarieties: string[] = [];
  const groupLists: T[][] = [];
  const indexOfKey = new Map<string, number>();
  // The groups, by index, that a name could match: only those with its joined
  // text, or with as many words of the same first letters (see sameProduct).
  const byJoined = new Map<string, number[]>();
  const byInitials = new Map<string, number[]>();
  // What was met first, in order, with the key each went to. A key depends
  // only on what came before, so while this call meets the same names in the
  // same order as the last one, it keeps the last call's keys (a list shown
  // again after one row changed repeats nearly all of them).
  const order: string[] = [];
  const keys: string[] = [];
  let reusing = lastGrouping.threshold === threshold;

  for (const entry of items) {
    const { name, form, seen, identity, initials } = groupingFormsOf(entry.item);
    let key = groupOfWords.get(identity);
    if (key === undefined) {
      const index = order.length;
      reusing &&= lastGrouping.order[index] === seen;
      if (reusing) key = lastGrouping.keys[index]!;
      else {
        for (const i of candidateGroups(byJoined.get(name.joined), byInitials.get(initials))) {
          if (varietiesAgree(name.variety, groupVarieties[i]!) && sameProductWords(name, groupNames[i]!, threshold)) {
            key = groupKeys[i]!;
            break;
          }
        }
        key ??= groups.has(form) ? `${form}|${identity}` : form;
      }
      groupOfWords.set(identity, key);
      order.push(seen);
      keys.push(key);
    }
    const index = indexOfKey.get(key);
    if (index === undefined) {
      const list = [entry];
      groups.set(key, list);
      const created = groupNames.length;
      groupLists.push(list);
      groupNames.push(name);
      groupKeys.push(key);
      groupVarieties.push(name.variety);
      indexOfKey.set(key, created);
      pushAt(byJoined, name.joined, created);
      pushAt(byInitials, initials, created);
    } else {
      groupLists[index]!.push(entry);
      if (name.variety !== "" && groupVarieties[index] === "") groupVarieties[index] = name.variety;
    }
  }
  lastGrouping = { threshold, order, keys };
  return groups;
}

/** The count and first letters of a name's sorted words: two names sameProduct may match by their words share it. */
const initialsOf = (name: ProductWords): string => `${name.words.length}:${name.words.map((word) => word[0] ?? "").join("")}`;

function pushAt(index: Map<string, number[]>, key: string, value: number): void {
  const values = index.get(key);
  if (values === undefined) index.set(key, [value]);
  else values.push(value);
}

/** The indexes of both ascending lists, once each, in ascending order: the groups in the order they were made. */
function* candidateGroups(a: readonly number[] = [], b: readonly number[] = []): Generator<number> {
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    const next = j >= b.length || (i < a.length && a[i]! <= b[j]!) ? a[i++]! : b[j++]!;
    if (j < b.length && b[j] === next) j++;
    if (i < a.length && a[i] === next) i++;
    yield next;
  }
}

let lastGrouping: { readonly threshold: number; readonly order: readonly string[]; readonly keys: readonly string[] } = {
  threshold: Number.NaN,
  order: [],
  keys: [],
};

// Everything grouping needs of one item text, found with one lookup.
const groupingFormsOf = remembered((item: string) => {
  const name = productWords(item);
  const form = normalizeIngredientName(item);
  // Product and variety words: equal for two names means one group.
  const identity = name.variety === "" ? name.text : `${name.text} (${name.variety})`;
  return { name, form, identity, initials: initialsOf(name), seen: `${identity}\u0000${form}` };
});
