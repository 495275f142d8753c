// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { SCROLL_SETTLE_MS, isScrolling, markWhileScrolling } from "./scroll-motion.ts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());


test("marked from the first scroll until the scroller has been still for the settle time", () => {
  const scroller = document.createElement("div");
  const header = document.createElement("header");
  const undo = markWhileScrolling(scroller, header);
  expect(isScrolling(header)).toBe(false);
  scroller.dispatchEvent(new Event("scroll"));
  expect(isScrolling(header)).toBe(true);
  // Scrolling on keeps the mark past one settle time from the first event.
  for (let i = 0; i < 5; i++) {
    vi.advanceTimersByTime(SCROLL_SETTLE_MS - 10);
    scroller.dispatchEvent(new Event("scroll"));
  }
  expect(isScrolling(header)).toBe(true);
  vi.advanceTimersByTime(SCROLL_SETTLE_MS - 1);
  expect(isScrolling(header)).toBe(true);
  vi.advanceTimersByTime(1);
  expect(isScrolling(header)).toBe(false);
  // A later scroll marks it again.
  scroller.dispatchEvent(new Event("scroll"));
  expect(isScrolling(header)).toBe(true);
  undo();
});

test("the undo clears a mark, cancels its timer and stops listening", () => {
  const scroller = document.createElement("div");
  const header = document.createElement("header");
  const undo = markWhileScrolling(scroller, header);
  scroller.dispatchEvent(new Event("scroll"));
  undo();
  expect(isScrolling(header)).toBe(false);
  expect(vi.getTimerCount()).toBe(0);
  scroller.dispatchEvent(new Event("scroll"));
  expect(isScrolling(header)).toBe(false);
});

test("with no target the scroller marks itself", () => {
  const scroller = document.createElement("div");
  const undo = markWhileScrolling(scroller);
  scroller.dispatchEvent(new Event("scroll"));
  expect(isScrolling(scroller)).toBe(true);
  expect(scroller.getAttribute("data-scrolling")).toBe("");
  vi.advanceTimersByTime(SCROLL_SETTLE_MS);
  expect(isScrolling(scroller)).toBe(false);
  undo();
});
