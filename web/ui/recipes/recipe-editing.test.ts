import { expect, test } from "vitest";
import { NonEmptyString1000 } from "../../store/core/columns.ts";
import {
  editorLines,
  hasTooLongLine,
  sourceUrlLabel,
  isOpenableUrl,
  tagKeyAction,
  tagSuggestions,
  tagToAdd,
  titleEmptyMessage,
  titleProblem,
  tagProblem,
  tagTooLongMessage,
  servingsMessage,
  servingsProblem,
  timeMessage,
  timeProblem,
  titleTooLongMessage,
} from "./recipe-editing.ts";

test.each<[string, string[], string[]]>([
  ["blank and blanks-only paragraphs are dropped", ["2 eggs", "", "   ", "\t", "flour"], ["2 eggs", "flour"]],
  ["only blanks stores nothing", [" ", ""], []],
  ["an exact repeat keeps the first", ["salt", "pepper", "salt"], ["salt", "pepper"]],
  ["differently spaced lines are different lines here", ["2 eggs", " 2 eggs", "2 eggs "], ["2 eggs", " 2 eggs", "2 eggs "]],
  ["markup characters are text", ["1 & <b>2</b>", "1 & <b>2</b>"], ["1 & <b>2</b>"]],
])("lines from the editor: %s", (_rule, paragraphs, lines) => {
  expect(editorLines(paragraphs)).toEqual(lines);
});

test("a line over 1000 characters cannot be stored; 1000 can", () => {
  expect(hasTooLongLine(["a".repeat(1000)])).toBe(false);
  expect(hasTooLongLine(["ok", "a".repeat(1001)])).toBe(true);
});

const all = ["Soup", "apple", "bread", "cake", "dinner", "eggs", "fish", "grill", "herbs", "ice", "jam", "kale", "lunch"];

test.each<[string, string[], string, string[]]>([
  ["a blank text gives the first ten the recipe lacks", ["apple"], "  ", ["Soup", "bread", "cake", "dinner", "eggs", "fish", "grill", "herbs", "ice", "jam"]],
  ["the recipe's tags are left out ignoring case", ["soup", "BREAD"], "", ["apple", "cake", "dinner", "eggs", "fish", "grill", "herbs", "ice", "jam", "kale"]],
  ["a text keeps those containing it ignoring case", [], "S", ["Soup", "eggs", "fish", "herbs"]],
  ["a text found nowhere gives none", [], "zz", []],
])("tag suggestions: %s", (_rule, own, text, expected) => {
  expect(tagSuggestions(all, own, text)).toEqual(expected);
});

test.each<[string, string, string | null]>([
  ["trimmed", "  quick ", "quick"],
  ["blank adds nothing", "   ", null],
  ["an existing tag in another case adds nothing", "SOUP", null],
])("tag to add: %s", (_rule, text, expected) => {
  expect(tagToAdd(["soup"], text)).toBe(expected);
});

test.each<[string, string, string, ReturnType<typeof tagKeyAction>]>([
  ["Enter adds the text", "Enter", "quick", { type: "add", text: "quick" }],
  ["a comma adds the text without its first comma", ",", "a,b", { type: "add", text: "ab" }],
  ["a comma after a word adds the word", ",", "quick", { type: "add", text: "quick" }],
  ["Enter on blank text is the input's", "Enter", "  ", null],
  ["a comma on blank text is typed", ",", "", null],
  ["Escape closes, text or not", "Escape", "half", { type: "close" }],
  ["other keys are typed", "a", "quick", null],
])("tag keys: %s", (_rule, key, text, expected) => {
  expect(tagKeyAction(key, text)).toEqual(expected);
});

test.each<[string, string, string, boolean]>([
  ["a web address shows its host", "https://www.example.com/soup?x=1", "www.example.com", true],
  ["plain http opens too", "http://food.test/a", "food.test", true],
  ["a script address is cut text and never opens", "javascript:alert(1)", "javascript:alert(1)", false],
  ["a long non-address is cut at 25 with dots", "my grandmother's red recipe book", "my grandmother's red reci...", false],
  ["exactly 25 characters stay whole", "a".repeat(25), "a".repeat(25), false],
  ["a file address does not open", "file:///etc/passwd", "file:///etc/passwd", false],
])("source address: %s", (_rule, text, label, opens) => {
  expect(sourceUrlLabel(text)).toBe(label);
  expect(isOpenableUrl(text)).toBe(opens);
});

test.each([
  ["an empty title is refused", "", titleEmptyMessage],
  ["a title of blanks is stored as typed", "  ", null],
  ["1000 characters fit", "x".repeat(1000), null],
  ["1001 characters do not", "x".repeat(1001), titleTooLongMessage(1000)],
  // Counted in UTF-16 units: 500 emoji are 1000 units, 501 are too many.
  ["500 emoji fit", "🍋".repeat(500), null],
  ["501 emoji do not", "🍋".repeat(501), titleTooLongMessage(1000)],
  ["accented letters count once each", "é".repeat(1000), null],
])("titleProblem: %s, as the store's title column decides", (_rule, text, problem) => {
  expect(titleProblem(text)).toBe(problem);
  expect(NonEmptyString1000.fromUnknown(text).ok).toBe(problem === null);
});

test.each([
  ["a blank tag is no problem, just nothing to add", "   ", null],
  ["1000 characters fit", "ñ".repeat(1000), null],
  ["blanks around are not stored, so they do not count", ` ${"x".repeat(1000)} `, null],
  ["1001 characters do not", "x".repeat(1001), tagTooLongMessage(1000)],
])("tagProblem: %s", (_rule, text, problem) => {
  expect(tagProblem(text)).toBe(problem);
});

test.each([
  ["a count", "4", null],
  ["a range", "4-6", null],
  ["words around a count", "Serves 8", null],
  ["no number at all", "a few", null],
  ["blank", "  ", null],
  ["negative", "-4", servingsMessage],
  ["negative after a blank", "- 4", servingsMessage],
  ["an exponent", "1e3", servingsMessage],
  ["zero", "0", servingsMessage],
  ["too many to cook for", "100000", servingsMessage],
  ["the limit itself", "9999", null],
])("servingsProblem: %s", (_rule, text, problem) => {
  expect(servingsProblem(text)).toBe(problem);
});

test.each([
  ["minutes", "45 mins", null],
  ["hours and minutes", "1 hr 30 mins", null],
  ["a stored ISO form", "PT1H30M", null],
  ["a decimal", "1.5 hours", null],
  ["a range", "10-15 minutes", null],
  ["a word", "overnight", null],
  ["an exponent", "1e308 hours", timeMessage("Cook Time", "30 mins")],
  ["negative", "-5 mins", timeMessage("Cook Time", "30 mins")],
  ["beyond any kitchen", "100000 hours", timeMessage("Cook Time", "30 mins")],
])("timeProblem: %s", (_rule, text, problem) => {
  expect(timeProblem(text, "Cook Time", "30 mins")).toBe(problem);
});
