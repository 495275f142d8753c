import { describe, expect, test } from "vitest";
import { clampStep, dotStyle, swipeIntent, swipeLanding, swipeOffset } from "./paging.ts";

describe("swipe", () => {
  const WIDTH = 400;
  test.each([
    ["30 % to the left turns to the next step in 245 ms", -120, 1, 5, { index: 2, durationMs: 245 }],
    ["20 % to the left snaps back in 120 ms", -80, 1, 5, { index: 1, durationMs: 120 }],
    ["30 % to the right turns back a step", 120, 1, 5, { index: 0, durationMs: 245 }],
    ["80 % turns in the shortest time, 120 ms", -320, 1, 5, { index: 2, durationMs: 120 }],
    ["a long pull right on the first step moves a fifth and snaps back", 300, 0, 5, { index: 0, durationMs: 120 }],
    ["a full pull left on the last step stays on it", -400, 4, 5, { index: 4, durationMs: 120 }],
    ["60 % to the right on the last step turns back in 140 ms", 240, 1, 2, { index: 0, durationMs: 140 }],
  ])("%s", (_rule, dx, index, count, landing) => {
    expect(swipeLanding(swipeOffset(dx, WIDTH, index, count), index, count)).toEqual(landing);
  });

  test("pulling right on the first step moves the page a fifth of the finger's travel", () => {
    expect(swipeOffset(200, WIDTH, 0, 3)).toBeCloseTo(0.1);
    expect(swipeOffset(-200, WIDTH, 2, 3)).toBeCloseTo(-0.1);
    expect(swipeOffset(-200, WIDTH, 0, 3)).toBeCloseTo(-0.5);
    // An area not laid out yet counts as 1 px wide rather than dividing by 0.
    expect(swipeOffset(-3, 0, 1, 3)).toBe(-3);
  });

  test.each([
    ["within 10 px it waits", 6, 4, "undecided"],
    ["past 10 px, mostly sideways is horizontal", 8, 3, "horizontal"],
    ["past 10 px, mostly down is vertical", 3, 8, "vertical"],
    ["a diagonal tie is not horizontal", -6, 6, "vertical"],
  ])("%s", (_rule, dx, dy, intent) => {
    expect(swipeIntent(dx, dy)).toBe(intent);
  });
});

describe("dots", () => {
  test.each([
    ["the current dot is wide and solid", 2, 2, 32, 1],
    ["a dot one step away is small and faint", 1, 2, 8, 0.3],
    ["far away stays at the minimum", 0, 4, 8, 0.3],
    ["half-way between two dots shares the emphasis", 1, 1.5, 20, 0.65],
    ["a quarter of the way", 3, 2.75, 26, 0.825],
  ])("%s", (_rule, k, p, width, opacity) => {
    const style = dotStyle(k, p);
    expect(style.width).toBeCloseTo(width);
    expect(style.opacity).toBeCloseTo(opacity);
  });
});

test.each([
  ["a saved index past the last step shows the last", 9, 4, 3],
  ["no steps is 0", 5, 0, 0],
  ["a negative index is the first", -2, 4, 0],
  ["an index inside stays", 2, 4, 2],
])("clampStep: %s", (_rule, index, count, shown) => {
  expect(clampStep(index, count)).toBe(shown);
});
