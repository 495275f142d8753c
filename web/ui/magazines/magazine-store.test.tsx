// @vitest-environment jsdom
// Stored magazines on the real worker gate over in-memory SQLite.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { afterEach, expect, test } from "vitest";
import { appStoreWithWorker, renderStoreHook } from "../../model/hooks-fixture.tsx";
import { createRecipeSearch } from "../../model/recipe-search.ts";
import { indexRow } from "../../model/recipe-row.fixture.ts";
import { asCollectionId } from "../../model/schema.ts";
import { QuenliProvider } from "../../store/client/index.ts";
import { RecipeLibraryContext, type RecipeLibrary } from "../recipes/recipe-library.ts";
import { ManualMagazineCard } from "./magazine-cards.tsx";
import { createSmartCollection, useCollection, useCollections } from "./magazine-data.ts";
import type { RecipeSummary } from "../../model/recipe-search.ts";

afterEach(cleanup);

async function library() {
  const fixture = appStoreWithWorker();
  const [soup, untitled, gone] = await fixture.seed("recipes", [
    { title: "Soup", method: "", rating: 0 },
    // Written elsewhere without a title: live, but never summarised.
    { method: "", rating: 0 },
    { title: "Gone", method: "", rating: 0, isDeleted: 1 },
  ]);
  // One at a time: rows of one write share their creation time.
  const [older] = await fixture.seed("collections", [{ name: "Older", isSmart: 1, smartCriteria: "{not json" }]);
  const [manual] = await fixture.seed("collections", [{ name: "Picked", isSmart: 0 }]);
  const [removed] = await fixture.seed("collections", [{ name: "Removed", isSmart: 1, isDeleted: 1 }]);
  await fixture.seed("collectionItems", [
    { collectionId: manual, recipeId: soup },
    { collectionId: manual, recipeId: untitled },
    { collectionId: manual, recipeId: gone },
  ]);
  return { ...fixture, ids: { soup: soup!, untitled: untitled!, older: older!, manual: manual!, removed: removed! } };
}

test("live collections newest first, unreadable criteria marked; items of live recipes only", async () => {
  const { store, ids } = await library();
  const list = await renderStoreHook(store, () => useCollections());
  expect(list.current.map((c) => [c.name, c.isSmart, c.criteriaUnreadable ?? false])).toEqual([
    ["Picked", false, false],
    ["Older", true, true],
  ]);
  const picked = await renderStoreHook(store, () => useCollection(asCollectionId(ids.manual)));
  expect(picked.current.collection?.name).toBe("Picked");
  // Items of one write share their creation time: their order is the store's.
  expect([...picked.current.recipeIds].sort()).toEqual([ids.soup, ids.untitled].sort());
});

test("a too long name writes nothing", async () => {
  const { store } = await library();
  expect(createSmartCollection(store, "x".repeat(1001), { query: "a" })).toBeNull();
  expect(createSmartCollection(store, "", { query: "a" })).toBeNull();
  const list = await renderStoreHook(store, () => useCollections());
  expect(list.current.map((c) => c.name)).toEqual(["Picked", "Older"]);
});

test("a manual card counts an item without a summary, but opens only the summarised recipes", async () => {
  const { store, ids } = await library();
  const search = createRecipeSearch();
  search.put(indexRow({ id: ids.soup, title: "Soup" }));
  const value = {
    getAllRecipeSummaries: search.getAllRecipeSummaries,
    useImageData: () => null,
  } as unknown as RecipeLibrary;
  const opened: (readonly RecipeSummary[])[] = [];
  await act(async () => {
    render(
      <QuenliProvider value={store}>
        <RecipeLibraryContext value={value}>
          <Suspense fallback={null}>
            <ManualMagazineCard collection={{ id: asCollectionId(ids.manual), name: "Picked", isSmart: false }} onClick={(r) => opened.push(r)} />
          </Suspense>
        </RecipeLibraryContext>
      </QuenliProvider>,
    );
  });
  const card = await screen.findByRole("button", { name: "Open Picked magazine" });
  expect(card.textContent).toContain("2 recipes");
  fireEvent.keyDown(card, { key: "Enter" });
  expect(opened.map((list) => list.map((r) => r.title))).toEqual([["Soup"]]);
});
