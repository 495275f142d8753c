// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { scrollQuietTurn } from "./scroll-quiet.ts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// A turn under test: the clock is the fake timers' own, the plain turn a resolved promise.
function setup() {
  const scroller = document.createElement("div");
  document.body.append(scroller);
  const turn = scrollQuietTurn({ target: document, quietMs: 100, now: () => Date.now(), turn: () => Promise.resolve() });
  const scroll = () => scroller.dispatchEvent(new Event("scroll"));
  const ended = () => {
    let done = false;
    void turn().then(() => (done = true));
    return () => done;
  };
  return { scroll, ended, remove: () => scroller.remove() };
}

test("a turn with no scroll ends at once", async () => {
  const { ended, remove } = setup();
  const done = ended();
  await vi.advanceTimersByTimeAsync(0);
  expect(done()).toBe(true);
  remove();
});

test("after a scroll of any element, a turn ends only once the page has been still for the quiet time", async () => {
  const { scroll, ended, remove } = setup();
  scroll();
  const done = ended();
  // Scrolling on holds it past several quiet times.
  for (let i = 0; i < 5; i++) {
    await vi.advanceTimersByTimeAsync(60);
    scroll();
  }
  expect(done()).toBe(false);
  await vi.advanceTimersByTimeAsync(99);
  expect(done()).toBe(false);
  await vi.advanceTimersByTimeAsync(1);
  expect(done()).toBe(true);
  remove();
});
