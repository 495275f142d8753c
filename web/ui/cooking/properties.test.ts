// Any step text and any ingredient lines: nothing throws, every found span lies
// in the text without overlapping another of its kind, and the segments give
// the step text back.
import fc from "fast-check";
import { expect, test } from "vitest";
import { parseIngredient } from "../../ingredients/index.ts";
import { detectIngredientMentions } from "./mentions.ts";
import { segmentStep } from "./segments.ts";
import { detectTimers } from "./timers.ts";
import type { IngredientEntry } from "./types.ts";

const WORDS = [
  "add", "the", "and", "of", "2", "10", "½", "cups", "g", "l", "to", "minutes", "h", "1h30m", "salt", "pepper",
  "5 minutes", "1 hour and 30 minutes", "2 hrs", "chicken", "stock", "thighs", "tomato", "tomatoes", "tomatos", "pie", "dish", "pan,", "garlic", "olive", "oil",
  "onion", "berries", "leaves", "(", ")", ",", ";", "-", "\u00a0", "\n", "Crème", "ÉPICES", "s",
];
const cookingText = fc.array(fc.oneof(fc.constantFrom(...WORDS), fc.string({ maxLength: 4 })), { maxLength: 30 }).chain((parts) =>
  fc.array(fc.constantFrom(" ", "", "  ", ", "), { minLength: parts.length, maxLength: parts.length }).map((gaps) =>
    parts.map((part, i) => part + gaps[i]).join(""),
  ),
);
const anyText = fc.oneof(cookingText, fc.string({ maxLength: 80 }), fc.string({ unit: "grapheme", maxLength: 40 }));
const entryList = fc.array(anyText, { maxLength: 6 }).map((lines): IngredientEntry[] =>
  lines.map((line, i) => ({ id: String(i), parsed: parseIngredient(line) })),
);

type Span = { startIndex: number; endIndex: number; text: string };

function expectDisjointInside(text: string, spans: readonly Span[]) {
  let previousEnd = 0;
  for (const span of spans) {
    expect(span.startIndex).toBeGreaterThanOrEqual(previousEnd);
    expect(span.endIndex).toBeGreaterThan(span.startIndex);
    expect(span.endIndex).toBeLessThanOrEqual(text.length);
    expect(text.slice(span.startIndex, span.endIndex)).toBe(span.text);
    previousEnd = span.endIndex;
  }
}

test("timers lie in the text, in order, without overlapping", () => {
  fc.assert(
    fc.property(anyText, (text) => {
      const timers = detectTimers(text);
      expectDisjointInside(text, timers);
      for (const timer of timers) expect(timer.seconds).toBeGreaterThan(0);
    }),
    { numRuns: 2000 },
  );
});

test("mentions lie in the text, in order, without overlapping; segments join back to the step", () => {
  fc.assert(
    fc.property(anyText, entryList, (text, entries) => {
      const mentions = detectIngredientMentions(text, entries);
      expectDisjointInside(text, mentions);
      const ids = new Set(entries.map((entry) => entry.id));
      for (const mention of mentions) expect(ids.has(mention.ingredientId)).toBe(true);
      const segments = segmentStep({ index: 0, text, timers: detectTimers(text) }, mentions);
      expect(segments.map((segment) => segment.content).join("")).toBe(text);
      for (const segment of segments) expect(segment.content).not.toBe("");
    }),
    { numRuns: 2000 },
  );
});
