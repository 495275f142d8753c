// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import type { RecipeId } from "../../model/schema.ts";
import { RecipeLibraryContext, SUMMARIES_VERSION_MS, useSummariesVersion, type RecipeLibrary } from "./recipe-library.ts";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// A library whose only live part is the change feed, fired by the test.
function feed() {
  const listeners = new Set<(ids: ReadonlySet<RecipeId>) => void>();
  const library = {
    subscribeRecipeSummaries: (listener: (ids: ReadonlySet<RecipeId>) => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  } as unknown as RecipeLibrary;
  const fire = () => act(() => listeners.forEach((l) => l(new Set(["r1" as RecipeId]))));
  return { library, fire, listeners };
}

function mount(library: RecipeLibrary) {
  const seen: number[] = [];
  function Reader() {
    seen.push(useSummariesVersion());
    return null;
  }
  const view = render(
    <RecipeLibraryContext value={library}>
      <Reader />
    </RecipeLibraryContext>,
  );
  return { seen, view };
}

const later = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

test("a first change shows at once; a burst shows at most once per period, and its last change always shows", () => {
  vi.useFakeTimers();
  const { library, fire } = feed();
  const { seen } = mount(library);
  const first = seen.at(-1);
  fire();
  const afterFirst = seen.at(-1);
  expect(afterFirst).not.toBe(first);

  // Twenty changes within one period: no new number until the period ends.
  for (let i = 0; i < 20; i++) fire();
  expect(seen.at(-1)).toBe(afterFirst);
  later(SUMMARIES_VERSION_MS);
  const afterBurst = seen.at(-1);
  expect(afterBurst).not.toBe(afterFirst);

  // Changes spread over three periods give about one number per period, not one each.
  const renders = seen.length;
  for (let i = 0; i < 30; i++) {
    fire();
    later(SUMMARIES_VERSION_MS / 10);
  }
  later(SUMMARIES_VERSION_MS);
  expect(seen.length - renders).toBeLessThanOrEqual(5);
  expect(seen.at(-1)).not.toBe(afterBurst);

  // Quiet again: the next change shows at once.
  later(SUMMARIES_VERSION_MS * 2);
  const quiet = seen.at(-1);
  fire();
  expect(seen.at(-1)).not.toBe(quiet);
});

test("unmounting stops listening and leaves no timer behind", () => {
  vi.useFakeTimers();
  const { library, fire, listeners } = feed();
  const { view } = mount(library);
  fire();
  fire();
  view.unmount();
  expect(listeners.size).toBe(0);
  expect(vi.getTimerCount()).toBe(0);
});
