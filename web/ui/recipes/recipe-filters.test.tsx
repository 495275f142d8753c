// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import type { RecipeSummary } from "../../model/recipe-search.ts";
import type { ImageId, RecipeId } from "../../model/schema.ts";
import { AdvancedRecipeFilters, INGREDIENT_DELAY_MS } from "./advanced-recipe-filters.tsx";
import { RecipeLibraryContext, type RecipeLibrary } from "./recipe-library.ts";
import type { AdvancedFilterValues } from "./recipe-list-rules.ts";
import { RecipeResultList } from "./recipe-result-list.tsx";

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

test("ingredient text and a slider moved within 300 ms both stay", () => {
  vi.useFakeTimers();
  const values: AdvancedFilterValues[] = [];
  function Host() {
    const [value, setValue] = useState<AdvancedFilterValues>({});
    values.push(value);
    return <AdvancedRecipeFilters value={value} onChange={setValue} onClear={() => setValue({})} allTags={[]} />;
  }
  render(<Host />);
  fireEvent.change(screen.getByPlaceholderText("e.g., chicken, garlic..."), { target: { value: "Chicken" } });
  act(() => void vi.advanceTimersByTime(100));
  const [, ratingThumb] = screen.getAllByRole("slider");
  fireEvent.keyDown(ratingThumb!, { key: "ArrowRight" });
  expect(values.at(-1)).toEqual({ minRating: 1 });
  expect(screen.getByText("1/10")).toBeTruthy();
  act(() => void vi.advanceTimersByTime(INGREDIENT_DELAY_MS));
  expect(values.at(-1)).toEqual({ minRating: 1, ingredientSearch: "Chicken" });
  expect(screen.getByText("Clear All")).toBeTruthy();
  fireEvent.click(screen.getByText("Clear All"));
  expect(values.at(-1)).toEqual({});
  expect((screen.getByPlaceholderText("e.g., chicken, garlic...") as HTMLInputElement).value).toBe("");
  const shown = (slot: string) => document.querySelector(`[data-slot="${slot}"]`)?.textContent;
  expect([shown("max-cook-time"), shown("min-rating")]).toEqual(["Any", "Any"]);
});

const summary = (id: string, more: Partial<RecipeSummary> = {}): RecipeSummary => ({
  id: id as RecipeId,
  title: id,
  rating: 0,
  tags: [],
  ingredients: [],
  images: [],
  ...more,
});

const library = { useImageData: (_id: ImageId) => "data:image/gif;base64,R0lGODlhAQABAAAAACw=" } as RecipeLibrary;
const results = [
  summary("Soup", { tags: ["a", "b", "c", "d"], rating: 7, images: ["img" as ImageId] }),
  summary("Stew"),
];
const rowOf = (title: string) => screen.getByText(title).closest("li")!;

test("a selectable list toggles ids in a copy of the selection; a plain one opens", () => {
  const changes: Set<RecipeId>[] = [];
  const selected = new Set(["Stew" as RecipeId]);
  const view = render(
    <RecipeLibraryContext value={library}>
      <RecipeResultList results={results} selectable selectedIds={selected} onSelectionChange={(s) => changes.push(s)} />
    </RecipeLibraryContext>,
  );
  expect(screen.getByText("a, b, c")).toBeTruthy();
  expect(screen.getByText("★ 7")).toBeTruthy();
  expect(screen.queryByText(/★ 0/)).toBeNull();
  expect(rowOf("Stew").dataset.selected).toBe("true");
  expect(screen.getByAltText("Soup")).toBeTruthy();
  fireEvent.click(rowOf("Soup"));
  fireEvent.click(screen.getByRole("checkbox", { name: "Stew" }));
  expect(changes.map((s) => [...s].sort())).toEqual([["Soup", "Stew"], []]);
  expect([...selected]).toEqual(["Stew"]);

  const opened: RecipeId[] = [];
  view.rerender(
    <RecipeLibraryContext value={library}>
      <RecipeResultList results={results} onRecipeClick={(id) => opened.push(id)} onSelectionChange={(s) => changes.push(s)} />
    </RecipeLibraryContext>,
  );
  expect(screen.queryByRole("checkbox")).toBeNull();
  fireEvent.click(rowOf("Stew"));
  expect(opened).toEqual(["Stew"]);
  expect(changes).toHaveLength(2);
});

test("a selectable list without a callback does nothing on click", () => {
  render(
    <RecipeLibraryContext value={library}>
      <RecipeResultList results={results} selectable />
    </RecipeLibraryContext>,
  );
  fireEvent.click(rowOf("Soup"));
  expect(rowOf("Soup").dataset.selected).toBe("false");
});
