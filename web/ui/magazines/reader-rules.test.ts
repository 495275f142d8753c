import { describe, expect, test } from "vitest";
import { EDGE_SWIPE_VIEWS, edgeSwipeIntent, edgeSwipeReleaseCloses, inEdgeZone } from "../foundation/edge-swipe.ts";
import {
  collageChoice,
  collageLayout,
  dragFraction,
  existingPage,
  pageAfterRelease,
  pageIndicator,
  readerKeyFor,
  swipeDirection,
  type ReaderKeyEvent,
} from "./reader-rules.ts";

const WIDTH = 1000;

describe("page swipe", () => {
  // A horizontal drag of dx px on a 1000 px sheet, released: the page it settles on.
  test.each([
    ["30 % to the left turns to the next page", 0, 5, -300, 1],
    ["20 % to the left springs back", 0, 5, -200, 0],
    ["30 % to the right goes back a page", 2, 5, 300, 1],
    ["30 % to the right from the first recipe reaches the cover", 0, 5, 300, -1],
    ["on the cover a pull to the right springs back", -1, 5, 600, -1],
    ["on the last page a pull to the left springs back", 4, 5, -900, 4],
    ["with no recipes the cover stays", -1, 0, -900, -1],
  ])("%s", (_rule, page, count, dx, settled) => {
    expect(pageAfterRelease(dragFraction(dx, WIDTH, page, count), page, count)).toBe(settled);
  });

  test("past either end the strip moves at a fifth of the finger; an unknown width counts as 400 px", () => {
    expect(dragFraction(500, WIDTH, -1, 5)).toBeCloseTo(0.1);
    expect(dragFraction(-500, WIDTH, 4, 5)).toBeCloseTo(-0.1);
    expect(dragFraction(-500, WIDTH, 3, 5)).toBeCloseTo(-0.5);
    expect(dragFraction(-100, 0, 0, 5)).toBeCloseTo(-0.25);
    // A magazine without recipes: the cover is also the last page.
    expect(dragFraction(-500, WIDTH, -1, 0)).toBeCloseTo(-0.1);
  });

  test.each([
    [0, 0, "undecided"],
    [10, -10, "undecided"],
    [11, 3, "horizontal"],
    [-11, 10, "horizontal"],
    [4, 11, "vertical"],
    [12, 12, "vertical"],
  ] as const)("a move of (%i, %i) is %s", (dx, dy, direction) => {
    expect(swipeDirection(dx, dy)).toBe(direction);
  });

  test("only the cover and the recipes' pages exist", () => {
    expect([-2, -1, 0, 2, 3].map((p) => existingPage(p, 3))).toEqual([null, -1, 0, 2, null]);
    expect(existingPage(0, 0)).toBeNull();
  });
});

describe("a touch in the reader", () => {
  const reader = EDGE_SWIPE_VIEWS.magazineReader;
  /** What a rightward drag of `dx` px over `ms` ms, starting `offset` px from the edge on page 1 of 5, ends in. */
  function outcome(offset: number, dx: number, ms: number): "closes" | "springs back" | number {
    if (inEdgeZone(offset, reader) && edgeSwipeIntent(dx, 0, reader.startDistance) === "drag") {
      return edgeSwipeReleaseCloses(dx, ms) ? "closes" : "springs back";
    }
    return pageAfterRelease(dragFraction(dx, WIDTH, 1, 5), 1, 5);
  }
  test.each([
    ["10 px from the edge, 100 px to the right closes", 10, 100, 1000, "closes"],
    ["50 px in 80 ms from the edge closes by speed", 8, 50, 80, "closes"],
    ["50 px slowly from the edge springs back", 8, 50, 1000, "springs back"],
    ["40 px from the edge, 30 % to the right goes back a page", 40, 300, 1000, 0],
    ["16 px from the edge is outside the zone: a page swipe", 16, 300, 1000, 0],
  ] as const)("%s", (_rule, offset, dx, ms, expected) => {
    expect(outcome(offset, dx, ms)).toBe(expected);
  });
});

describe("keys", () => {
  const key = (k: string, over: Partial<ReaderKeyEvent> = {}): ReaderKeyEvent => ({
    key: k,
    defaultPrevented: false,
    fromEditable: false,
    fromReader: true,
    ...over,
  });
  test.each([
    ["Escape closes", key("Escape"), "close"],
    ["Space turns on", key(" "), "next"],
    ["the right arrow turns on", key("ArrowRight"), "next"],
    ["the left arrow turns back", key("ArrowLeft"), "previous"],
    ["other keys are not the reader's", key("Enter"), null],
    ["a blank typed in a field stays in the field", key(" ", { fromEditable: true }), null],
    ["Escape in a dialog over the reader is the dialog's", key("Escape", { fromReader: false }), null],
    ["a key handled already is left alone", key("ArrowRight", { defaultPrevented: true }), null],
  ])("%s", (_rule, event, action) => {
    expect(readerKeyFor(event)).toBe(action);
  });
});

describe("indicator", () => {
  test("15 recipes show 16 dots; 16 show Cover and i / n", () => {
    expect(pageIndicator(-1, 15)).toEqual({ kind: "dots", count: 16, current: 0 });
    expect(pageIndicator(14, 15)).toEqual({ kind: "dots", count: 16, current: 15 });
    expect(pageIndicator(-1, 16)).toEqual({ kind: "text", text: "Cover" });
    expect(pageIndicator(2, 16)).toEqual({ kind: "text", text: "3 / 16" });
  });
});

describe("collage", () => {
  // "ab" sums to 195 (0), "ac" to 196 (1), "ad" to 197 (2).
  test.each([
    [0, "ad", "empty"],
    [1, "ad", "single"],
    [2, "ad", "halves"],
    [3, "ab", "side"],
    [3, "ac", "side"],
    [3, "ad", "stacked"],
    [4, "ab", "stacked"],
    [7, "ac", "stacked"],
  ] as const)("%i pictures titled %s: %s", (count, title, layout) => {
    expect(collageLayout(count, title)).toBe(layout);
  });

  test("the choice sums UTF-16 code units, so a character outside the basic plane counts twice", () => {
    expect(collageChoice("ab")).toBe(0);
    // U+1F600 is 0xD83D 0xDE00: 55357 + 56832 = 112189, mod 3 = 1.
    expect(collageChoice("\u{1F600}")).toBe(1);
  });
});
