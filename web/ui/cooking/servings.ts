import {
  FRACTION_VALUES,
  formatQuantityIn,
  parseIngredient,
  parseQuantityRange,
  parseUnit,
  pattern,
  pluralizeUnit,
  toSI,
  trimSpace,
  words,
} from "../../ingredients/index.ts";
import { inflectedForms } from "./mentions.ts";
import { MENTION_STOP_WORDS } from "./words.ts";

const DIGITS = pattern("\\d+");

/** The first whole number anywhere in a servings text ("4-6" is 4, "Serves 8" is 8). */
export function parseServingsCount(text: string | null | undefined): number | undefined {
  if (text == null || text === "") return undefined;
  const match = DIGITS.exec(text);
  if (match === null) return undefined;
  const count = Number(match[0]);
  // Hundreds of digits read as Infinity, which would scale every line to "Infinity".
  return Number.isFinite(count) ? count : undefined;
}

const UNSCALED_UNITS: ReadonlySet<string> = new Set(["to-taste", "as-needed"]);
const LEADING_PARENTHESES = pattern("^\\([^)]*\\)\\s*");

/** An amount scaled, a range as both bounds ("8–12"), metric units in their steps ("1070 g"). */
function scaledAmount(value: number, lower: number | undefined, ratio: number, unit?: string): string {
  const upper = formatQuantityIn(value * ratio, unit);
  return lower === undefined ? upper : `${formatQuantityIn(lower * ratio, unit)}–${upper}`;
}

// "1 cup plus 2 tablespoons", "1 cup and 2 tbsp", "1 lb 4 oz": a second amount of the same measure.
const SECOND_AMOUNT_JOIN = pattern("^(?:plus|and|\\+)\\s*", "i");
const SECOND_AMOUNT = pattern(`^(?:(?:plus|and|\\+)\\s*)?[\\d${Object.keys(FRACTION_VALUES).join("")}]`, "i");
const NOT_SCALED_MARK = "(not scaled)";

const measureOf = (unit: string): string | undefined => {
  const { category } = toSI(1, unit);
  return category === "volume" || category === "weight" ? category : undefined;
};

/**
 * The rest of a line after its first amount and unit, with a second amount of
 * the same measure at its start scaled too; undefined when a second amount
 * stands there that cannot be scaled alongside ("1 cup plus 2 eggs").
 */
function scaleSecondAmount(rest: string, firstUnit: string, ratio: number): string | undefined {
  if (!SECOND_AMOUNT.test(rest)) return rest;
  const join = SECOND_AMOUNT_JOIN.exec(rest)?.[0] ?? "";
  const { value, lower, remaining } = parseQuantityRange(rest.slice(join.length));
  if (value === undefined) return join === "" ? rest : undefined;
  const { unit, remaining: tail } = parseUnit(remaining);
  const measure = measureOf(firstUnit);
  if (unit === undefined || measure === undefined || measureOf(unit) !== measure || lower !== undefined) {
    // A number right after the unit without a joiner is no second amount ("1 cup 2% milk" is rare, "2 x 400g" is a multiplier).
    return join === "" ? rest : undefined;
  }
  const parts = [`${join}${scaledAmount(value, undefined, ratio, unit)}`, pluralizeUnit(unit, value * ratio), tail].filter((part) => part !== "");
  return parts.join(" ");
}

/**
 * A line that starts with its amount, scaled in place: the amount (both bounds
 * of a range) and a unit right after it change, the unit written in its
 * canonical form and plural as the new amount needs; everything else stays as
 * written, a size in parentheses too ("2 cans (14 oz) tomatoes").
 */
function scaleInPlace(line: string, ratio: number): string | undefined {
  const { value, lower, remaining } = parseQuantityRange(line);
  if (value === undefined) return undefined;
  // "1 (14 oz) can tomatoes": the size stands between the amount and its unit.
  const size = LEADING_PARENTHESES.exec(remaining)?.[0] ?? "";
  const { unit, remaining: rest } = parseUnit(remaining.slice(size.length));
  if (unit === undefined || UNSCALED_UNITS.has(unit)) {
    const amount = scaledAmount(value, lower, ratio);
    return remaining === "" ? amount : `${amount} ${remaining}`;
  }
  const second = scaleSecondAmount(rest, unit, ratio);
  // Half a line scaled would be a wrong amount: the line stays as written, and says so.
  if (second === undefined) return `${line} ${NOT_SCALED_MARK}`;
  const parts = [scaledAmount(value, lower, ratio, unit), trimSpace(size), pluralizeUnit(unit, value * ratio), second].filter((part) => part !== "");
  return parts.join(" ");
}

/**
 * The line with its quantity scaled from `from` to `to` servings; unchanged
 * when there is nothing to scale. A line that does not start with its amount
 * ("Eggs, 2") is rebuilt as amount, unit, name and (description).
 */
export function scaleIngredientLine(line: string, from: number, to: number): string {
  if (!(from > 0 && to > 0 && Number.isFinite(from) && Number.isFinite(to)) || from === to) return line;
  const parsed = parseIngredient(line);
  if (parsed.quantity === undefined || parsed.quantity === 0) return line;
  const ratio = to / from;
  const inPlace = scaleInPlace(trimSpace(line), ratio);
  if (inPlace !== undefined) return inPlace;
  const quantity = parsed.quantity * ratio;
  const parts = [formatQuantityIn(quantity, parsed.unit)];
  if (parsed.unit !== undefined && !UNSCALED_UNITS.has(parsed.unit)) parts.push(pluralizeUnit(parsed.unit, quantity));
  if (parsed.name !== "") parts.push(parsed.name);
  if (parsed.description !== undefined) parts.push(`(${parsed.description})`);
  return parts.join(" ");
}

/**
 * The method lower-cased with every tag (`<` up to the next `>`, at least one
 * character between) as a blank. A scan: the pattern form retries every `<`
 * against the rest of the text when no `>` follows, which is quadratic.
 */
export function methodSearchText(html: string): string {
  const text = html.toLowerCase();
  let out = "";
  let copied = 0;
  let open = text.indexOf("<");
  while (open !== -1) {
    const close = text.indexOf(">", open + 1);
    if (close === -1) break;
    if (close === open + 1) {
      open = text.indexOf("<", open + 1);
      continue;
    }
    out += text.slice(copied, open) + " ";
    copied = close + 1;
    open = text.indexOf("<", copied);
  }
  return out + text.slice(copied);
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const touchesWord = (text: string, at: number) => at >= 0 && at < text.length && LETTER_OR_DIGIT.test(text.charAt(at));

/**
 * The first place `phrase` stands in `text` as whole words, its last word in
 * any of its forms ("pepper", "peppers"), touching no letter or digit; -1 when nowhere.
 */
function wholeWordsAt(text: string, phrase: string): number {
  const parts = words(phrase);
  const last = parts.pop();
  if (last === undefined) return -1;
  const head = parts.length === 0 ? "" : `${parts.join(" ")} `;
  let first = -1;
  for (const form of inflectedForms(last)) {
    const needle = head + form;
    for (let at = text.indexOf(needle); at !== -1 && (first === -1 || at < first); at = text.indexOf(needle, at + 1)) {
      if (!touchesWord(text, at - 1) && !touchesWord(text, at + needle.length)) {
        first = at;
        break;
      }
    }
  }
  return first;
}

/**
 * Where a line's ingredient first appears in the method: its whole name, else
 * one of its longer words; whole words only, and never a joining word ("and").
 */
function mentionPosition(search: string, item: string): number {
  const name = parseIngredient(item).name.toLowerCase();
  if (name.length <= 1) return Infinity;
  const whole = wholeWordsAt(search, name);
  if (whole !== -1) return whole;
  for (const word of words(name)) {
    if (word.length <= 2 || MENTION_STOP_WORDS.has(word)) continue;
    const at = wholeWordsAt(search, word);
    if (at !== -1) return at;
  }
  return Infinity;
}

/** The lines in the order the method first mentions them; unmentioned ones last, ties in input order. */
export function orderIngredientsByMention<T extends { readonly item: string }>(
  lines: readonly T[],
  methodHtml: string | null | undefined,
): T[] {
  if (methodHtml == null || methodHtml === "" || lines.length === 0) return [...lines];
  const search = methodSearchText(methodHtml);
  return lines
    .map((line, order) => ({ line, order, position: mentionPosition(search, line.item) }))
    .sort((a, b) => (a.position === b.position ? a.order - b.order : a.position - b.position))
    .map(({ line }) => line);
}
