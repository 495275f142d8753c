// Finds the recipe's ingredients in a step: whole names and runs of their core
// words as phrases first, longest first, then single words through their
// variants, then near misses ("tomatos"); single words next to equipment
// ("pie dish") are left alone, and hits of one line joined across filler words
// ("thighs and chicken") make one mention.
import { FRACTION_GLYPHS, isWhiteSpace, levenshtein, pattern, trimSpace, words } from "../../ingredients/index.ts";
import type { IngredientEntry, IngredientMention } from "./types.ts";
import { EQUIPMENT_WORDS, IRREGULAR_WORD_FORMS, MENTION_STOP_WORDS } from "./words.ts";

export type Span = { readonly start: number; readonly end: number };

const TOKEN_SEPARATORS = pattern("[\\s,;]+");
const PARENTHESES = pattern("[()]", "g");

/** The words of a name that can stand for it: lower-cased, without parentheses, stop words or single letters. */
export function ingredientCoreTokens(name: string): string[] {
  return name
    .toLowerCase()
    .split(TOKEN_SEPARATORS)
    .map((piece) => piece.replace(PARENTHESES, ""))
    .filter((piece) => piece.length > 1 && !MENTION_STOP_WORDS.has(piece));
}

const VOWELS = "aeiou";
const SIBILANT_END = pattern("(?:s|sh|ch|x|z)$");

function singularForms(w: string): string[] {
  const stem = (n: number) => w.slice(0, w.length - n);
  if (w.endsWith("ies") && w.length > 4) return [stem(3) + "y"];
  if (w.endsWith("ves")) return [stem(3) + "f", stem(3) + "fe"];
  if (w.endsWith("oes") && w.length > 4) return [stem(2)];
  if (w.endsWith("es") && w.length > 3) return [stem(2), stem(1)];
  if (w.endsWith("s") && !w.endsWith("ss") && w.length > 2) return [stem(1)];
  return [];
}

function pluralForms(w: string): string[] {
  const stem = (n: number) => w.slice(0, w.length - n);
  if (w.endsWith("y") && w.length > 2 && !VOWELS.includes(w.charAt(w.length - 2))) return [stem(1) + "ies"];
  if (SIBILANT_END.test(w)) return [w + "es"];
  if (w.endsWith("f")) return [stem(1) + "ves"];
  if (w.endsWith("fe")) return [stem(2) + "ves"];
  if (w.endsWith("o") && w.length > 2) return [w + "es", w + "s"];
  return [w + "s"];
}

/** The word lower-cased, its irregular partner, one singular and one plural rule's forms; no repeats. */
export function wordVariants(word: string): string[] {
  const w = word.toLowerCase();
  const forms = new Set([w]);
  const partner = IRREGULAR_WORD_FORMS.get(w);
  if (partner !== undefined) forms.add(partner);
  for (const form of singularForms(w)) forms.add(form);
  for (const form of pluralForms(w)) forms.add(form);
  return [...forms];
}

/**
 * The forms a name's word is found in: its variants, and the plural of a word
 * in "i" that English also writes with "ies" ("chili", "chilies").
 */
export function inflectedForms(word: string): string[] {
  const forms = wordVariants(word);
  const w = forms[0]!;
  if (w.endsWith("i") && w.length > 2) forms.push(`${w}es`);
  else if (w.endsWith("ies") && w.length > 4) forms.push(w.slice(0, -2));
  return forms;
}

// A letter of the step words below: a name touching "ó" is inside a longer word too.
const LETTER = "[a-zA-Z\\u00C0-\\u024F]";
const REGEXP_SPECIALS = pattern("[.*+?^${}()|[\\]\\\\]", "g");

export function escapeRegExp(text: string): string {
  return text.replace(REGEXP_SPECIALS, "\\$&");
}

/** The phrase with any blanks between its words and any variant of its last word, touching no letter. */
export function buildPhrasePattern(phrase: string): RegExp | undefined {
  const parts = words(phrase);
  const last = parts.pop();
  if (last === undefined) return undefined;
  const variants = inflectedForms(last).map(escapeRegExp);
  const tail = variants.length > 1 ? `(?:${variants.join("|")})` : variants[0]!;
  const body = [...parts.map((part) => escapeRegExp(part.toLowerCase())), tail].join("\\s+");
  return pattern(`(?<!${LETTER})${body}(?!${LETTER})`, "gi");
}

const FILLER_BEFORE_AMOUNT = pattern("\\s+(?:the|a|an|of|some|more)\\s*$", "i");
// No letter before the unit: "all" and "small" end in "l", "remaining" in "g".
export const STEP_UNIT_WORD_PATTERN = pattern(
  "(?<![a-z])(?:tsp|tbsp|tablespoons?|teaspoons?|cups?|oz|ounces?|pounds?|lbs?|lb|grams?|g|kg|ml|L|liters?|litres?|pinch(?:es)?|dash(?:es)?|cloves?|heads?|bunche?s?|sprigs?|stalks?|slices?|pieces?|cans?|jars?|sticks?|handfuls?)$",
  "i",
);
const FRACTIONS: ReadonlySet<string> = new Set(FRACTION_GLYPHS.map((fraction) => fraction.glyph));

function trimEnd(text: string): string {
  let end = text.length;
  while (end > 0 && isWhiteSpace(text.charAt(end - 1))) end--;
  return text.slice(0, end);
}

/** Whether the 50 characters before `position` end in an amount: a digit, a fraction or a unit word. */
export function hasQuantityBefore(text: string, position: number): boolean {
  const before = trimEnd(text.slice(Math.max(0, position - 50), position).replace(FILLER_BEFORE_AMOUNT, ""));
  const last = before.charAt(before.length - 1);
  if ((last >= "0" && last <= "9") || FRACTIONS.has(last)) return true;
  return STEP_UNIT_WORD_PATTERN.test(before);
}

/** Whether the word just before `start` or just after `end` is equipment (punctuation stays attached). */
export function isNearEquipmentWord(text: string, start: number, end: number): boolean {
  const before = words(text.slice(Math.max(0, start - 20), start)).at(-1)?.toLowerCase();
  const after = words(text.slice(end, end + 20))[0]?.toLowerCase();
  return (before !== undefined && EQUIPMENT_WORDS.has(before)) || (after !== undefined && EQUIPMENT_WORDS.has(after));
}

/** Whether [start, end) overlaps one of the claimed spans. */
export function spansOverlap(claimed: readonly Span[], start: number, end: number): boolean {
  return claimed.some((span) => start < span.end && end > span.start);
}

/**
 * The claimed characters of a step, as `spansOverlap` over the claimed spans
 * answers: a list would be searched once per match, quadratic on a long step
 * that names its ingredients many times.
 */
class ClaimedText {
  private readonly marks: Uint8Array;
  constructor(length: number) {
    this.marks = new Uint8Array(length);
  }
  overlaps(start: number, end: number): boolean {
    return this.marks.subarray(start, end).includes(1);
  }
  claim(start: number, end: number): void {
    this.marks.fill(1, start, end);
  }
}

type Candidate = {
  entry: IngredientEntry;
  tokens: string[];
  /** The variants of every token, and of the tokens longer than 2 characters for near misses. */
  variants: string[];
  fuzzyVariants: string[];
  /** Shared between calls: each scan sets `lastIndex` to 0 first. */
  phrases: { key: number; regex: RegExp }[];
};
type PhrasePattern = { key: number; regex: RegExp; candidate: Candidate };
type WordHit = Span & { candidate: Candidate };

/** The phrases a name is found by, each with its length: the name, its core tokens, their shorter runs. */
function namePhrases(name: string, tokens: readonly string[]): { key: number; regex: RegExp }[] {
  const phrases = [name];
  const joined = tokens.join(" ");
  if (tokens.length >= 2 && joined !== name.toLowerCase()) phrases.push(joined);
  for (let length = tokens.length - 1; length >= 2; length--) {
    for (let from = 0; from + length <= tokens.length; from++) phrases.push(tokens.slice(from, from + length).join(" "));
  }
  return phrases.flatMap((phrase) => {
    const regex = buildPhrasePattern(phrase);
    return regex === undefined ? [] : [{ key: phrase.length, regex }];
  });
}

function phrasePatterns(candidates: readonly Candidate[]): PhrasePattern[] {
  const collected = candidates.flatMap((candidate) => candidate.phrases.map((phrase) => ({ ...phrase, candidate })));
  // Array sort is stable: equal keys keep their collected order.
  return collected.sort((a, b) => b.key - a.key);
}

const WORD = pattern(`${LETTER}+`, "g");

function textWords(text: string): Span[] {
  return Array.from(text.matchAll(WORD), (match) => ({ start: match.index, end: match.index + match[0].length }));
}

/**
 * Whether a step word is a near miss of a variant: containment, else a small
 * edit distance, between words that begin alike. A slip of the pen keeps a
 * word's first letter; another word that merely ends in the name ("boil" and
 * "oil") does not, nor one that goes on past the name into another word.
 */
export function fuzzyMatches(word: string, variant: string): boolean {
  return !goesPastName(word, variant) && nearMiss(word, variant);
}

/** Containment or a small edit distance between words of the same first letter. */
export function nearMiss(word: string, variant: string): boolean {
  if (word.charAt(0) !== variant.charAt(0)) return false;
  const shorter = Math.min(word.length, variant.length);
  const longer = Math.max(word.length, variant.length);
  const close = shorter / longer >= 0.6;
  // Neither test can pass: containment needs the ratio, the edit distance near lengths.
  if (!close && longer - shorter > 2) return false;
  if (word.includes(variant) || variant.includes(word)) return close;
  if (longer - shorter > 2) return false;
  const allowed = Math.floor(longer / 4);
  return letterDistanceBound(word, variant) <= allowed && levenshtein(word, variant) <= allowed;
}

// One added letter that makes another word of a name: "salty", "diced", "dicer".
const WORD_MAKING_LETTERS = "ydr";
const PLURAL_END = pattern("e?s$");

/**
 * Whether the word is the name (or its singular) followed by more than a
 * plural ending or a one-letter slip: "salted", "peppery" (past "pepper" of
 * "peppers"), "buttermilk"; "garlick" and "chilies" are not.
 */
export function goesPastName(word: string, variant: string): boolean {
  const stems = new Set([variant, variant.replace(PLURAL_END, "")]);
  for (const stem of stems) {
    if (stem.length < 3 || word.length <= stem.length || !word.startsWith(stem)) continue;
    const rest = word.slice(stem.length);
    const slip = rest.length === 1 && !WORD_MAKING_LETTERS.includes(rest);
    if (rest !== "s" && rest !== "es" && !slip) return true;
  }
  return false;
}

const letterCounts = new Int32Array(65536);

/**
 * A lower bound of the edit distance, cheap next to the distance itself: an
 * edit changes the counts of at most two characters by one each, so half the
 * summed count differences is never more than the distance.
 */
function letterDistanceBound(a: string, b: string): number {
  for (let i = 0; i < a.length; i++) letterCounts[a.charCodeAt(i)]!++;
  for (let i = 0; i < b.length; i++) letterCounts[b.charCodeAt(i)]!--;
  let difference = 0;
  for (let i = 0; i < a.length; i++) {
    const code = a.charCodeAt(i);
    difference += Math.abs(letterCounts[code]!);
    letterCounts[code] = 0;
  }
  for (let i = 0; i < b.length; i++) {
    const code = b.charCodeAt(i);
    difference += Math.abs(letterCounts[code]!);
    letterCounts[code] = 0;
  }
  return Math.ceil(difference / 2);
}

/** The text between two hits is only filler: punctuation, blanks and at most three stop words. */
function isFiller(between: string): boolean {
  let letters = "";
  for (const char of between) if ((char >= "a" && char <= "z") || (char >= "A" && char <= "Z") || isWhiteSpace(char)) letters += char;
  const fillerWords = words(letters.toLowerCase());
  return fillerWords.length <= 3 && fillerWords.every((word) => MENTION_STOP_WORDS.has(word));
}

const JOIN_DISTANCE = 30;

/** Runs of one candidate's hits that lie close together with only filler between. */
function joinHits(text: string, hits: readonly WordHit[]): WordHit[] {
  const groups = new Map<Candidate, WordHit[]>();
  for (const hit of hits) {
    const group = groups.get(hit.candidate);
    if (group === undefined) groups.set(hit.candidate, [hit]);
    else group.push(hit);
  }
  const runs: WordHit[] = [];
  for (const group of groups.values()) {
    group.sort((a, b) => a.start - b.start);
    let run = group[0]!;
    for (const hit of group.slice(1)) {
      if (hit.start - run.end <= JOIN_DISTANCE && isFiller(text.slice(run.end, hit.start))) {
        run = { ...run, end: hit.end };
      } else {
        runs.push(run);
        run = hit;
      }
    }
    runs.push(run);
  }
  return runs;
}

type WordIndex = Map<string, Candidate[]>;

/** Every variant of every core token, with the candidates that have it. */
function wordIndex(candidates: readonly Candidate[]): WordIndex {
  const index: WordIndex = new Map();
  for (const candidate of candidates) {
    for (const variant of candidate.variants) {
      const listed = index.get(variant);
      if (listed === undefined) index.set(variant, [candidate]);
      else if (!listed.includes(candidate)) listed.push(candidate);
    }
  }
  return index;
}

/** The one candidate a word is a near miss of, or undefined when none or several are. */
function fuzzyCandidate(word: string, candidates: readonly Candidate[]): Candidate | undefined {
  let matched: Candidate | undefined;
  for (const candidate of candidates) {
    if (!candidate.fuzzyVariants.some((variant) => fuzzyMatches(word, variant))) continue;
    if (matched !== undefined) return undefined;
    matched = candidate;
  }
  return matched;
}

function wordHits(text: string, claimed: ClaimedText, candidates: readonly Candidate[]): WordHit[] {
  const index = wordIndex(candidates);
  const stepWords = textWords(text);
  const hits: WordHit[] = [];
  for (const { start, end } of stepWords) {
    if (end - start <= 2 || claimed.overlaps(start, end)) continue;
    const listed = index.get(text.slice(start, end).toLowerCase());
    if (listed?.length === 1 && !isNearEquipmentWord(text, start, end)) hits.push({ start, end, candidate: listed[0]! });
  }
  // Hits are whole words of the same list: a word overlaps a hit only by being it.
  const hitStarts = new Set(hits.map((hit) => hit.start));
  // Steps repeat their words: each distinct word is compared with the variants once.
  const seen = new Map<string, Candidate | undefined>();
  for (const { start, end } of stepWords) {
    if (end - start <= 3 || claimed.overlaps(start, end) || hitStarts.has(start)) continue;
    const word = text.slice(start, end).toLowerCase();
    let candidate = seen.get(word);
    if (candidate === undefined && !seen.has(word)) {
      candidate = fuzzyCandidate(word, candidates);
      seen.set(word, candidate);
    }
    if (candidate !== undefined && !isNearEquipmentWord(text, start, end)) hits.push({ start, end, candidate });
  }
  return hits;
}

type NameForms = Omit<Candidate, "entry">;

// Cooking mode asks about every step of a recipe with the same lines: their
// tokens, variants and compiled phrases are kept by name. Bounded, since the
// names come from any recipe.
const formsByName = new Map<string, NameForms>();
const FORMS_KEPT = 512;

function nameForms(name: string): NameForms {
  const kept = formsByName.get(name);
  if (kept !== undefined) return kept;
  const tokens = ingredientCoreTokens(name);
  const perToken = tokens.map(inflectedForms);
  const forms: NameForms = {
    tokens,
    variants: perToken.flat(),
    fuzzyVariants: [...new Set(perToken.filter((_, i) => tokens[i]!.length > 2).flat())],
    phrases: tokens.length === 0 ? [] : namePhrases(name, tokens),
  };
  if (formsByName.size >= FORMS_KEPT) formsByName.clear();
  formsByName.set(name, forms);
  return forms;
}

function toCandidate(entry: IngredientEntry): Candidate {
  return { entry, ...nameForms(entry.parsed.name) };
}

function toMention(text: string, { start, end }: Span, { entry }: Candidate): IngredientMention {
  const { parsed, id } = entry;
  const mention: IngredientMention = {
    text: text.slice(start, end),
    ingredientId: id,
    ingredientName: parsed.name,
    hasQuantityInStep: hasQuantityBefore(text, start),
    startIndex: start,
    endIndex: end,
  };
  if (parsed.quantity !== undefined) mention.quantity = parsed.quantity;
  if (entry.quantityLower !== undefined) mention.quantityLower = entry.quantityLower;
  if (parsed.unit !== undefined) mention.unit = parsed.unit;
  return mention;
}

/** The ingredient lines named in a step, by start. */
export function detectIngredientMentions(text: string, entries: readonly IngredientEntry[]): IngredientMention[] {
  if (text === "" || entries.length === 0) return [];
  const candidates = entries
    .filter((entry) => entry.parsed.name.length > 1)
    .map(toCandidate)
    .filter((candidate) => candidate.tokens.length > 0);
  if (candidates.length === 0) return [];

  const claimed = new ClaimedText(text.length);
  const found: { span: Span; candidate: Candidate }[] = [];
  for (const { regex, candidate } of phrasePatterns(candidates)) {
    regex.lastIndex = 0;
    for (let match = regex.exec(text); match !== null; match = regex.exec(text)) {
      const span = { start: match.index, end: match.index + match[0].length };
      if (claimed.overlaps(span.start, span.end)) continue;
      claimed.claim(span.start, span.end);
      found.push({ span, candidate });
    }
  }
  for (const run of joinHits(text, wordHits(text, claimed, candidates))) {
    if (claimed.overlaps(run.start, run.end)) continue;
    claimed.claim(run.start, run.end);
    found.push({ span: run, candidate: run.candidate });
  }
  return found.map(({ span, candidate }) => toMention(text, span, candidate)).sort((a, b) => a.startIndex - b.startIndex);
}
