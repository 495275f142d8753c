// The recipe editor's decisions, as plain functions: which lines the ingredients
// editor stores, which tags it suggests and what its keys do, and how a source
// address is shown.
import { appSchema } from "../../model/schema.ts";

/** How long a field waits after the last keystroke before it writes. */
export const FIELD_WRITE_DELAY_MS = 1000;

export const INGREDIENT_LINE_LIMIT = 1000;
export const ingredientLineTooLongMessage = "Each ingredient line can be at most 1000 characters.";

const titleColumn = appSchema.recipes.title;
const tagColumn = appSchema.recipeTags.tag;

export const titleTooLongMessage = (max: number) => `A title can be at most ${max} characters.`;
export const titleEmptyMessage = "A recipe needs a title.";
export const tagTooLongMessage = (max: number) => `A tag can be at most ${max} characters.`;

/**
 * Why the store's title column would refuse a title, or null when it takes it.
 * The field says so and writes nothing until the text fits, instead of dropping
 * it without a word.
 */
export function titleProblem(text: string): string | null {
  const checked = titleColumn.fromUnknown(text);
  if (checked.ok) return null;
  return checked.error.type === "MaxLength" ? titleTooLongMessage(checked.error.max) : titleEmptyMessage;
}

/** Why the store's tag column would refuse a typed tag (trimmed, as it is stored), or null. */
export function tagProblem(text: string): string | null {
  const tag = text.trim();
  if (tag === "") return null;
  const checked = tagColumn.fromUnknown(tag);
  return checked.ok || checked.error.type !== "MaxLength" ? null : tagTooLongMessage(checked.error.max);
}

// A number as typed, with a minus or an exponent: "-4", "1e308", "2.5"; the dash of a range ("4-6") is no minus.
const NUMBER = /(?:(?<![\w.,]\s*)(-\s*))?\d+(?:[.,]\d+)?(?:e[+-]?\d+)?/gi;
const TYPED_NUMBER_LIMIT = 9999;

/** Whether a number in the text is negative, in exponent form or beyond what a kitchen counts. */
function hasUnreasonableNumber(text: string): boolean {
  for (const match of text.matchAll(NUMBER)) {
    const typed = match[0];
    if (match[1] !== undefined || /e/i.test(typed) || Number(typed.replace(",", ".")) > TYPED_NUMBER_LIMIT) return true;
  }
  return false;
}

export const servingsMessage = `Servings must be a number from 1 to ${TYPED_NUMBER_LIMIT}, such as 4.`;
export const timeMessage = (label: string, example: string) => `${label} must be a time such as ${example}.`;

/** Why a servings text is refused, or null: blank, words, or numbers from 1 to 9999 ("4", "4-6", "Serves 8"). */
export function servingsProblem(text: string): string | null {
  if (text.trim() === "") return null;
  const numbers = [...text.matchAll(NUMBER)];
  const zero = numbers.length > 0 && numbers.every((match) => Number(match[0]) === 0);
  return hasUnreasonableNumber(text) || zero ? servingsMessage : null;
}

/** Why a time text is refused ("1e308 hours", "-5 mins"), or null: any other text is kept as typed. */
export function timeProblem(text: string, label: string, example: string): string | null {
  return hasUnreasonableNumber(text) ? timeMessage(label, example) : null;
}

/** The lines to store from the editor's paragraphs: blank ones and exact repeats left out. */
export function editorLines(paragraphs: readonly string[]): string[] {
  const seen = new Set<string>();
  const lines: string[] = [];
  for (const text of paragraphs) {
    if (text.trim() === "" || seen.has(text)) continue;
    seen.add(text);
    lines.push(text);
  }
  return lines;
}

/** Whether a line is too long to be stored; storing then waits until it is shortened. */
export const hasTooLongLine = (lines: readonly string[]): boolean => lines.some((line) => line.length > INGREDIENT_LINE_LIMIT);

const folded = (text: string) => text.toLowerCase();

/** Whether the recipe has the tag already, letter case ignored. */
export const hasTag = (tags: readonly string[], text: string): boolean => tags.some((tag) => folded(tag) === folded(text));

export const TAG_SUGGESTION_COUNT = 10;

/** The first ten of all tags that the recipe lacks and, unless the text is blank, that contain it. */
export function tagSuggestions(allTags: readonly string[], recipeTags: readonly string[], text: string): string[] {
  const needle = folded(text.trim());
  const own = new Set(recipeTags.map(folded));
  const out: string[] = [];
  for (const tag of allTags) {
    if (out.length === TAG_SUGGESTION_COUNT) break;
    const key = folded(tag);
    if (own.has(key) || (needle !== "" && !key.includes(needle))) continue;
    out.push(tag);
  }
  return out;
}

/** The tag to store for a typed text, or null when there is none to add. */
export function tagToAdd(recipeTags: readonly string[], text: string): string | null {
  const tag = text.trim();
  return tag === "" || hasTag(recipeTags, tag) ? null : tag;
}

export type TagKeyAction = { readonly type: "add"; readonly text: string } | { readonly type: "close" } | null;

/** What a key pressed in the tag input does; null leaves the key to the input. */
export function tagKeyAction(key: string, text: string): TagKeyAction {
  if (key === "Escape") return { type: "close" };
  if (text.trim() === "") return null;
  if (key === "Enter") return { type: "add", text };
  if (key === ",") return { type: "add", text: text.replace(",", "") };
  return null;
}

const SOURCE_LABEL_LENGTH = 25;

const parsedUrl = (text: string): URL | null => {
  try {
    return new URL(text);
  } catch {
    return null;
  }
};

/** The host name of an address; else the text, cut to 25 characters and "...". */
export function sourceUrlLabel(text: string): string {
  const host = parsedUrl(text)?.hostname ?? "";
  if (host !== "") return host;
  return text.length > SOURCE_LABEL_LENGTH ? `${text.slice(0, SOURCE_LABEL_LENGTH)}...` : text;
}

/** Only web addresses may be opened. */
export function isOpenableUrl(text: string): boolean {
  const protocol = parsedUrl(text)?.protocol;
  return protocol === "http:" || protocol === "https:";
}
