import { expect, test } from "vitest";
import { segmentStep } from "./segments.ts";
import { detectTimers } from "./timers.ts";
import type { IngredientMention, MethodStep } from "./types.ts";

const step = (text: string): MethodStep => ({ index: 0, text, timers: detectTimers(text) });
const mention = (text: string, word: string, from = 0): IngredientMention => {
  const startIndex = text.indexOf(word, from);
  return { text: word, ingredientId: word, ingredientName: word, hasQuantityInStep: false, startIndex, endIndex: startIndex + word.length };
};

test("a timer wins over a mention at the same start", () => {
  const text = "10 minutes of rest";
  const segments = segmentStep(step(text), [mention(text, "10 minutes")]);
  expect(segments).toEqual([
    { type: "timer", content: "10 minutes", seconds: 600 },
    { type: "text", content: " of rest" },
  ]);
});

test("adjacent items get no empty text between them", () => {
  const text = "salt5 s";
  const salt = mention(text, "salt");
  expect(segmentStep(step(text), [salt])).toEqual([
    { type: "ingredient", content: "salt", ingredient: salt },
    { type: "timer", content: "5 s", seconds: 5 },
  ]);
});

test("an item overlapping a kept one is dropped", () => {
  const text = "add olive oil";
  const olive = mention(text, "olive oil");
  expect(segmentStep(step(text), [olive, mention(text, "oil")])).toEqual([
    { type: "text", content: "add " },
    { type: "ingredient", content: "olive oil", ingredient: olive },
  ]);
});

test("a step without items is one text segment", () => {
  expect(segmentStep(step("Stir well"), [])).toEqual([{ type: "text", content: "Stir well" }]);
});

test("mentions out of the text's bounds are ignored", () => {
  const stray = { ...mention("x", "x"), startIndex: 5, endIndex: 9 };
  expect(segmentStep(step("Stir"), [stray])).toEqual([{ type: "text", content: "Stir" }]);
});
