// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createRecipeSearch, type RecipeIndexRow } from "../../model/recipe-search.ts";
import { indexRow } from "../../model/recipe-row.fixture.ts";
import { asRecipeId, type RecipeId } from "../../model/schema.ts";
import { RecipeLibraryContext, type RecipeLibrary } from "../recipes/recipe-library.ts";
import { useAutoMagazines, useRecipeSearch, useRecipeSummariesByIds, useSmartMagazineRecipes } from "./magazine-data.ts";

const row = (id: string, title: string, fields: Partial<RecipeIndexRow> = {}): RecipeIndexRow => indexRow({ id, title, ...fields });

/** A library on a real in-memory search, filled by the test as the store would. */
function library() {
  const search = createRecipeSearch();
  const value = {
    getAllRecipeSummaries: search.getAllRecipeSummaries,
    searchRecipes: search.searchRecipes,
    getAllTags: search.getAllTags,
    summaryCount: () => search.recipeSummaries.size,
  } as unknown as RecipeLibrary;
  return { search, value };
}

/** Renders `hook`, recording each render's value; `rerender` renders it again, as a parent would. */
function renderHook<T>(lib: RecipeLibrary, hook: () => T) {
  const seen: T[] & { rerender?: () => void } = [];
  function Probe(_: { readonly turn: number }) {
    seen.push(hook());
    return null;
  }
  const tree = (turn: number) => (
    <RecipeLibraryContext value={lib}>
      <Probe turn={turn} />
    </RecipeLibraryContext>
  );
  let turn = 0;
  const { rerender } = render(tree(turn));
  seen.rerender = () => rerender(tree(++turn));
  return seen;
}

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe("re-reads every 2 s", () => {
  test("a tick that finds nothing new renders nothing; a change renders the new matches", () => {
    const { search, value } = library();
    for (let i = 0; i < 4; i++) search.put(row(`r${i}`, `Soup ${i}`, { totalTime: "20 min" }));
    const criteria = { query: "soup" };
    const seen = renderHook(value, () => useSmartMagazineRecipes(criteria));
    const renders = seen.length;
    expect(seen.at(-1)!.map((s) => s.title)).toEqual(["Soup 0", "Soup 1", "Soup 2", "Soup 3"]);

    act(() => void vi.advanceTimersByTime(6000));
    expect(seen.length).toBe(renders);

    // A change the card does not show: the selection is the same array, so no render.
    search.put(row("x", "Bread"));
    act(() => void vi.advanceTimersByTime(2000));
    expect(seen.length).toBe(renders);

    search.put(row("r1", "Stew 1"));
    act(() => void vi.advanceTimersByTime(1999));
    expect(seen.length).toBe(renders);
    act(() => void vi.advanceTimersByTime(1));
    expect(seen.at(-1)!.map((s) => s.title)).toEqual(["Soup 0", "Soup 2", "Soup 3"]);
  });

  test("a stored magazine opened before the summaries exist fills in at the next re-read", () => {
    const { search, value } = library();
    const ids: RecipeId[] = [asRecipeId("b"), asRecipeId("a"), asRecipeId("gone")];
    const seen = renderHook(value, () => useRecipeSummariesByIds(ids));
    expect(seen.at(-1)).toEqual([]);
    search.put(row("a", "Apple pie"));
    search.put(row("b", "Bread"));
    act(() => void vi.advanceTimersByTime(2000));
    // Summary order, not the list's; an id without a summary has no entry.
    expect(seen.at(-1)!.map((s) => s.id)).toEqual(["a", "b"]);
  });

  test("the generated list keeps its identity over idle ticks", () => {
    const { search, value } = library();
    for (let i = 0; i < 3; i++) search.put(row(`r${i}`, `Dish ${i}`, { createdAt: `2026-01-0${i + 1}` }));
    const seen = renderHook(value, () => useAutoMagazines());
    const first = seen.at(-1)!;
    expect(first.map((m) => m.id)).toEqual(["auto_recent"]);
    act(() => void vi.advanceTimersByTime(4000));
    expect(seen.at(-1)).toBe(first);
    search.put(row("r3", "Dish 3", { createdAt: "2026-01-09", rating: 9 }));
    act(() => void vi.advanceTimersByTime(2000));
    expect(seen.at(-1)!.at(-1)!.recipes[0]!.title).toBe("Dish 3");
  });
});

describe("dialog search", () => {
  test("polls every 500 ms until summaries exist, then waits 150 ms after typing", () => {
    const { search, value } = library();
    let query = "";
    const seen = renderHook(value, () => useRecipeSearch({ query, tags: [], minRating: 0, limit: 100 }));
    expect(seen.at(-1)!.results).toEqual([]);
    search.put(row("a", "Pasta", { method: "<p>Stir in the saffron</p>", totalTime: "45 minutes" }));
    search.put(row("b", "Rice", { tags: [{ tag: "Quick", id: "t1" }], totalTime: "10 min" }));
    act(() => void vi.advanceTimersByTime(499));
    expect(seen.at(-1)!.results).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    expect(seen.at(-1)!.results.map((s) => s.title)).toEqual(["Pasta", "Rice"]);
    expect(seen.at(-1)!.allTags).toEqual(["Quick"]);

    query = "ric";
    act(() => seen.rerender!());
    act(() => void vi.advanceTimersByTime(149));
    expect(seen.at(-1)!.results).toHaveLength(2);
    act(() => void vi.advanceTimersByTime(1));
    expect(seen.at(-1)!.results.map((s) => s.title)).toEqual(["Rice"]);
  });

  test("the preview finds a method word and applies the time limit after the search", () => {
    const { search, value } = library();
    search.put(row("a", "Pasta", { method: "<p>Stir in the saffron</p>", totalTime: "45 minutes" }));
    search.put(row("b", "Risotto", { method: "<p>saffron threads</p>", totalTime: "20 min" }));
    const seen = renderHook(value, () => useRecipeSearch({ query: "saffron", tags: [], minRating: 0, limit: 100, maxMinutes: 30 }));
    act(() => void vi.advanceTimersByTime(150));
    expect(seen.at(-1)!.results.map((s) => s.title)).toEqual(["Risotto"]);
  });
});
