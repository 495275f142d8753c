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

const REGEXP_SPECIALS = pattern("[.*+?^${}()|[\\]\\\\]", "g");

export function escapeRegExp(text: string): string {
  return text.replace(REGEXP_SPECIALS, "\\$&");
}

/** The phrase with any blanks between its words and any variant of its last word, touching no letter. */
export function buildPhrasePattern(phrase: string): RegExp | undefined {
  const parts = words(phrase);
  const last = parts.pop();
  if (last === undefined) return undefined;
  const variants = wordVariants(last).map(escapeRegExp);
  const tail = variants.length > 1 ? `(?:${variants.join("|")})` : variants[0]!;
  const body = [...parts.map((part) => escapeRegExp(part.toLowerCase())), tail].join("\\s+");
  return pattern(`(?<![a-zA-Z])${body}(?![a-zA-Z])`, "gi");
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

export function spansOverlap(claimed: readonly Span[], start: number, end: number): boolean {
  return claimed.some((span) => start < span.end && end > span.start);
}

type Candidate = { entry: IngredientEntry; tokens: string[] };
type PhrasePattern = { key: number; regex: RegExp; candidate: Candidate };
type WordHit = Span & { candidate: Candidate };

function phrasePatterns(candidates: readonly Candidate[]): PhrasePattern[] {
  const collected: PhrasePattern[] = [];
  const add = (phrase: string, candidate: Candidate) => {
    const regex = buildPhrasePattern(phrase);
    if (regex !== undefined) collected.push({ key: phrase.length, regex, candidate });
  };
  for (const candidate of candidates) {
    const { name } = candidate.entry.parsed;
    const { tokens } = candidate;
    add(name, candidate);
    const joined = tokens.join(" ");
    if (tokens.length >= 2 && joined !== name.toLowerCase()) add(joined, candidate);
    if (tokens.length >= 3) {
      for (let length = tokens.length - 1; length >= 2; length--) {
        for (let from = 0; from + length <= tokens.length; from++) add(tokens.slice(from, from + length).join(" "), candidate);
      }
    }
  }
  // Array sort is stable: equal keys keep their collected order.
  return collected.sort((a, b) => b.key - a.key);
}

const WORD = pattern("[a-zA-Z\\u00C0-\\u024F]+", "g");

function textWords(text: string): Span[] {
  return Array.from(text.matchAll(WORD), (match) => ({ start: match.index, end: match.index + match[0].length }));
}

function fuzzyMatches(word: string, variant: string): boolean {
  const shorter = Math.min(word.length, variant.length);
  const longer = Math.max(word.length, variant.length);
  if (word.includes(variant) || variant.includes(word)) return shorter / longer >= 0.6;
  return longer - shorter <= 2 && 1 - levenshtein(word, variant) / longer >= 0.75;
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

/** The ingredient lines named in a step, by start. */
export function detectIngredientMentions(text: string, entries: readonly IngredientEntry[]): IngredientMention[] {
  if (text === "" || entries.length === 0) return [];
  const candidates: Candidate[] = entries
    .filter((entry) => entry.parsed.name.length > 1)
    .map((entry) => ({ entry, tokens: ingredientCoreTokens(entry.parsed.name) }))
    .filter((candidate) => candidate.tokens.length > 0);
  if (candidates.length === 0) return [];

  const claimed: Span[] = [];
  const found: { span: Span; candidate: Candidate }[] = [];
  const claim = (span: Span, candidate: Candidate) => {
    claimed.push(span);
    found.push({ span, candidate });
  };

  for (const { regex, candidate } of phrasePatterns(candidates)) {
    for (const match of text.matchAll(regex)) {
      const span = { start: match.index, end: match.index + match[0].length };
      if (!spansOverlap(claimed, span.start, span.end)) claim(span, candidate);
    }
  }

  const index = new Map<string, Candidate[]>();
  const variantsOf = new Map<Candidate, string[][]>();
  for (const candidate of candidates) {
    const perToken = candidate.tokens.map((token) => wordVariants(token));
    variantsOf.set(candidate, perToken);
    for (const variant of perToken.flat()) {
      const listed = index.get(variant);
      if (listed === undefined) index.set(variant, [candidate]);
      else if (!listed.includes(candidate)) listed.push(candidate);
    }
  }

  const stepWords = textWords(text);
  const hits: WordHit[] = [];
  for (const word of stepWords) {
    if (word.end - word.start <= 2 || spansOverlap(claimed, word.start, word.end)) continue;
    const listed = index.get(text.slice(word.start, word.end).toLowerCase());
    if (listed?.length === 1 && !isNearEquipmentWord(text, word.start, word.end)) hits.push({ ...word, candidate: listed[0]! });
  }

  const fuzzyVariants = candidates.map((candidate) => ({
    candidate,
    variants: candidate.tokens.flatMap((token, i) => (token.length > 2 ? variantsOf.get(candidate)![i]! : [])),
  }));
  for (const word of stepWords) {
    if (word.end - word.start <= 3 || spansOverlap(claimed, word.start, word.end)) continue;
    if (spansOverlap(hits, word.start, word.end)) continue;
    const lower = text.slice(word.start, word.end).toLowerCase();
    let matched: Candidate | undefined;
    let ambiguous = false;
    for (const { candidate, variants } of fuzzyVariants) {
      if (!variants.some((variant) => fuzzyMatches(lower, variant))) continue;
      if (matched !== undefined) {
        ambiguous = true;
        break;
      }
      matched = candidate;
    }
    if (matched !== undefined && !ambiguous && !isNearEquipmentWord(text, word.start, word.end)) {
      hits.push({ ...word, candidate: matched });
    }
  }

  for (const run of joinHits(text, hits)) {
    if (!spansOverlap(claimed, run.start, run.end)) claim(run, run.candidate);
  }

  return found
    .map(({ span, candidate }) => {
      const { parsed, id } = candidate.entry;
      const mention: IngredientMention = {
        text: text.slice(span.start, span.end),
        ingredientId: id,
        ingredientName: parsed.name,
        hasQuantityInStep: hasQuantityBefore(text, span.start),
        startIndex: span.start,
        endIndex: span.end,
      };
      if (parsed.quantity !== undefined) mention.quantity = parsed.quantity;
      if (parsed.unit !== undefined) mention.unit = parsed.unit;
      return mention;
    })
    .sort((a, b) => a.startIndex - b.startIndex);
}
