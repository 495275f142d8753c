// @vitest-environment jsdom
import { Component, StrictMode, Suspense, useState, type ReactNode } from "react";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { QuenliProvider } from "../../store/client/index.ts";
import { appStoreWithWorker, renderStoreHook } from "../../model/hooks-fixture.tsx";
import { useResolveAisle, useSaveIngredientMapping } from "../../model/ingredient-mappings.ts";
import { asGroceryListId, asRecipeId, type GroceryListId } from "../../model/schema.ts";
import type { AppStore } from "../../model/store-setup.ts";
import { createId } from "../../store/core/index.ts";
import {
  useAddGroceryItem,
  useAddRecipeToGroceryList,
  useAddRecipesToGroceryList,
  useChangeMergedItemAisle,
  useClearCheckedGroceryItems,
  useClearGroceryList,
  useCreateGroceryList,
  useDefaultGroceryList,
  useDeleteGroceryItems,
  useDeleteGroceryList,
  useGroceryList,
  useGroceryListHeader,
  useGroceryLists,
  useMergedGroceryItems,
  useRenameMergedItem,
  useSetGroceryItemsChecked,
  useUpdateGroceryItem,
} from "./grocery-data.ts";
import {
  addGroceryItemFailedMessage,
  createGroceryListFailedMessage,
  invalidGroceryItemMessage,
  invalidGroceryListIdMessage,
  invalidGroceryListNameMessage,
} from "./types.ts";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const recipeA = asRecipeId(createId());
const recipeB = asRecipeId(createId());

/** A store with one list and the list's hooks mounted; `hooks.current` follows every render. */
async function withList() {
  const fixture = appStoreWithWorker();
  const inserted = fixture.store.insert("groceryLists", { name: "Weekend", notes: null });
  if (!inserted.ok) throw new Error("no list");
  const listId = inserted.value.id;
  await fixture.settle();
  const hooks = await renderStoreHook(fixture.store, () => ({
    lists: useGroceryLists(),
    merged: useMergedGroceryItems(listId),
    addItem: useAddGroceryItem(listId),
    addRecipe: useAddRecipeToGroceryList(),
    addRecipes: useAddRecipesToGroceryList(),
    createList: useCreateGroceryList(),
    deleteList: useDeleteGroceryList(),
    update: useUpdateGroceryItem(),
    setChecked: useSetGroceryItemsChecked(),
    deleteItems: useDeleteGroceryItems(),
    clear: useClearGroceryList(),
    clearChecked: useClearCheckedGroceryItems(),
    changeAisle: useChangeMergedItemAisle(),
    rename: useRenameMergedItem(),
    saveMapping: useSaveIngredientMapping(),
    resolve: useResolveAisle(),
  }));
  /** Mutations sent since `from`, each as the number of its changes. */
  const mutations = (from: number) => fixture.sentOfType("mutate", from).map((m) => m.changes.length);
  return { ...fixture, listId, hooks, mutations, line: (name: string) => hooks.current.merged.find((l) => l.displayName === name) };
}

/** Every groceryItems row with the columns the tests look at, deleted ones included. */
const allItems = (store: AppStore) =>
  store.loadQuery(
    store.createQuery((db) =>
      db
        .selectFrom("groceryItems")
        .select(["item", "normalizedItem", "quantity", "unit", "amount", "aisle", "isChecked", "recipeId", "recipeName", "isDeleted", "updatedAt"])
        .orderBy("createdAt")
        .orderBy("item"),
    ),
  );

describe("adding lines", () => {
  test("a recipe line is parsed, a typed one stored whole, and both fold into one line", async () => {
    const { store, listId, hooks, settle, line } = await withList();
    hooks.current.addRecipe(listId, recipeA, "Bread", [{ item: "2 cups flour" }]);
    await settle();
    hooks.current.addItem("2 cups flour");
    await settle();

    expect(await allItems(store)).toEqual([
      expect.objectContaining({ item: "Flour", normalizedItem: "flour", quantity: "2 cup", unit: "cup", amount: "2", aisle: "Baking Goods", isChecked: 0, recipeId: recipeA, recipeName: "Bread" }),
      expect.objectContaining({ item: "2 cups flour", normalizedItem: null, quantity: null, unit: null, amount: null, aisle: "Baking Goods", isChecked: 0, recipeId: null, recipeName: null }),
    ]);
    // The typed text says its own amount, which the total already holds: the recipe's name names the line.
    expect(hooks.current.merged).toEqual([expect.objectContaining({ displayName: "Flour", totalQuantity: "4 cups", aisle: "Baking Goods" })]);
  });

  test("a heading line is an item with its text and no quantity", async () => {
    const { store, listId, hooks, settle } = await withList();
    hooks.current.addRecipe(listId, recipeA, "Stew", [{ item: "For the sauce:" }]);
    await settle();
    expect(await allItems(store)).toEqual([expect.objectContaining({ item: "For the sauce:", quantity: null, unit: null, amount: null })]);
  });

  test("a typed item keeps a given quantity, aisle and recipe", async () => {
    const { store, hooks, settle } = await withList();
    hooks.current.addItem("Candles", "2", "Home and Garden", recipeB);
    await settle();
    expect(await allItems(store)).toEqual([expect.objectContaining({ item: "Candles", quantity: "2", aisle: "Home and Garden", recipeId: recipeB })]);
  });

  test("a 12-line recipe is one mutation, and a remembered normal form gives its aisle", async () => {
    const { store, listId, hooks, settle, mutations, sent } = await withList();
    hooks.current.saveMapping("onion", "Deli");
    await settle();
    const lines = ["2 onions, chopped", ...Array.from({ length: 11 }, (_, i) => `${i + 1} cups stock ${i}`)].map((item) => ({ item }));
    const before = sent.length;
    hooks.current.addRecipe(listId, recipeA, "Soup", lines);
    await settle();

    expect(mutations(before)).toEqual([12]);
    const rows = await allItems(store);
    expect(rows.find((row) => row.item === "Onions")).toMatchObject({ aisle: "Deli" });
  });

  test("lines of two recipes share a line; checking writes every source in one mutation; adding again unchecks it", async () => {
    const { store, listId, hooks, settle, mutations, sent, line } = await withList();
    // Rows of one batch share their creation time; the sources' order is checked, so two batches.
    hooks.current.addRecipe(listId, recipeA, "Pancakes", [{ item: "1 cup milk" }]);
    await settle();
    hooks.current.addRecipe(listId, recipeB, "Porridge", [{ item: "2 cups milk" }]);
    await settle();
    expect(line("Milk")).toMatchObject({
      totalQuantity: "3 cups",
      sources: [
        { recipeId: recipeA, recipeName: "Pancakes", quantity: "1 cup" },
        { recipeId: recipeB, recipeName: "Porridge", quantity: "2 cups" },
      ],
    });

    const before = sent.length;
    hooks.current.setChecked(line("Milk")!.sources.map((source) => source.id), true);
    await settle();
    expect(mutations(before)).toEqual([2]);
    expect((await allItems(store)).map((row) => row.isChecked)).toEqual([1, 1]);
    expect(line("Milk")!.isChecked).toBe(true);

    hooks.current.addRecipe(listId, recipeA, "Pancakes", [{ item: "1 cup milk" }]);
    await settle();
    expect(line("Milk")).toMatchObject({ isChecked: false, totalQuantity: "4 cups" });
    expect(line("Milk")!.sources).toHaveLength(3);
  });

  test("rows that disagree on the aisle show under the one that sorts first, whichever was written first", async () => {
    const { hooks, settle } = await withList();
    // The older row's text also sorts first ("C" < "c"), so only the aisle order puts the other row first.
    hooks.current.addItem("Corn", null, "Produce");
    await settle();
    hooks.current.addItem("corn", null, "Canned Veges");
    await settle();
    expect(hooks.current.merged.map((l) => [l.displayName, l.aisle, l.sources.length])).toEqual([["corn", "Canned Veges", 2]]);
  });
});

describe("merged-line operations", () => {
  test("an edited text moves its row to the line of its new text; the stored normal form stays", async () => {
    const { store, listId, hooks, settle, line } = await withList();
    hooks.current.addRecipe(listId, recipeA, "Salad", [{ item: "2 tomatoes" }, { item: "1 cucumber" }]);
    await settle();
    const cucumber = line("Cucumber")!.sources[0]!.id;
    hooks.current.update(cucumber, { item: "Tomatoes" });
    await settle();

    expect(hooks.current.merged.map((l) => [l.displayName, l.sources.length])).toEqual([["Tomatoes", 2]]);
    expect((await allItems(store)).find((row) => row.recipeName === "Salad" && row.normalizedItem === "cucumber")).toMatchObject({ item: "Tomatoes" });
  });

  test("a changed aisle files every source there and later lines of the ingredient too, in one mutation", async () => {
    const { listId, hooks, settle, mutations, sent, line } = await withList();
    hooks.current.addRecipe(listId, recipeA, "Salad", [{ item: "2 tomatoes" }]);
    hooks.current.addItem("tomatoes");
    await settle();
    expect(line("Tomatoes")!.sources).toHaveLength(2);

    const before = sent.length;
    hooks.current.changeAisle(line("Tomatoes")!, "Canned Veges");
    await settle();
    expect(mutations(before)).toEqual([3]);
    expect(line("Tomatoes")!.aisle).toBe("Canned Veges");

    hooks.current.addRecipe(listId, recipeB, "Sauce", [{ item: "4 tomatoes, diced" }]);
    await settle();
    expect(line("Tomatoes")).toMatchObject({ aisle: "Canned Veges", totalQuantity: "6" });
  });

  test("a rename writes every source's text in one mutation", async () => {
    const { listId, hooks, settle, mutations, sent } = await withList();
    hooks.current.addRecipe(listId, recipeA, "Pancakes", [{ item: "1 cup milk" }]);
    hooks.current.addRecipe(listId, recipeB, "Porridge", [{ item: "1 cup milk" }]);
    await settle();
    const before = sent.length;
    hooks.current.rename(hooks.current.merged[0]!, "Oat milk");
    await settle();
    expect(mutations(before)).toEqual([2]);
    expect(hooks.current.merged.map((l) => [l.displayName, l.sources.length, l.totalQuantity])).toEqual([["Oat milk", 2, "2 cups"]]);
  });

  test("clearing purchased deletes only checked rows, clearing all the rest; deleting a list keeps its items", async () => {
    const { store, listId, hooks, settle, mutations, sent } = await withList();
    hooks.current.addRecipe(listId, recipeA, "Salad", [{ item: "2 tomatoes" }, { item: "1 cucumber" }, { item: "salt" }]);
    await settle();
    hooks.current.setChecked(hooks.current.merged.filter((l) => l.displayName !== "Salt").flatMap((l) => l.sources.map((s) => s.id)), true);
    await settle();

    let before = sent.length;
    await act(() => hooks.current.clearChecked(listId));
    await settle();
    expect(mutations(before)).toEqual([2]);
    expect(hooks.current.merged.map((l) => l.displayName)).toEqual(["Salt"]);

    hooks.current.deleteList(listId);
    await settle();
    expect(hooks.current.lists).toEqual([]);
    expect((await allItems(store)).filter((row) => row.isDeleted !== 1).map((row) => row.item)).toEqual(["Salt"]);

    before = sent.length;
    await act(() => hooks.current.clear(listId));
    await settle();
    expect(mutations(before)).toEqual([1]);
    expect((await allItems(store)).every((row) => row.isDeleted === 1)).toBe(true);
  });
});

describe("refusals", () => {
  const long = "x".repeat(1001);
  const huge = "x".repeat(700_000);
  type Hooks = Awaited<ReturnType<typeof withList>>["hooks"]["current"];
  type Act = (hooks: Hooks, onBadList: { readonly addItem: Hooks["addItem"] }) => unknown;
  // Each row breaks one rule; where two are broken, the message names the one checked first.
  test.each<[string, Act, string]>([
    ["a list name of 1001 code units", (h) => h.createList(long), invalidGroceryListNameMessage],
    ["an empty list name", (h) => h.createList(""), invalidGroceryListNameMessage],
    ["a list the store refuses (notes over the write limit)", (h) => h.createList("Big", huge), createGroceryListFailedMessage],
    ["an item of 1001 code units on a list id of the wrong form", (_h, bad) => bad.addItem(long), invalidGroceryItemMessage],
    ["an empty item", (h) => h.addItem(""), invalidGroceryItemMessage],
    ["a valid item on a list id of the wrong form", (_h, bad) => bad.addItem("milk"), invalidGroceryListIdMessage],
    ["an item the store refuses (quantity over the write limit)", (h) => h.addItem("milk", huge), addGroceryItemFailedMessage],
    ["a recipe on a list id of the wrong form", (h) => h.addRecipe("weekend", recipeA, "Soup", [{ item: "salt" }]), invalidGroceryListIdMessage],
  ])("%s", async (_rule, act, message) => {
    const { store, hooks, settle, sent, mutations } = await withList();
    const bad = await renderStoreHook(store, () => ({ addItem: useAddGroceryItem("weekend") }));
    const before = sent.length;
    expect(() => act(hooks.current, bad.current)).toThrow(new Error(message));
    await settle();
    expect(mutations(before)).toEqual([]);
  });

  test.each([
    ["with its items", useGroceryList],
    ["by its name alone", useGroceryListHeader],
  ])("a deleted list is not found, read %s", async (_read, useList) => {
    const { store, listId, hooks, settle } = await withList();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let read: unknown = null;
    let caught: unknown = null;
    function Probe() {
      read = useList(listId);
      return null;
    }
    class Catch extends Component<{ readonly children: ReactNode }, { failed: boolean }> {
      override state = { failed: false };
      static getDerivedStateFromError(e: unknown) {
        caught = e;
        return { failed: true };
      }
      override render() {
        return this.state.failed ? null : this.props.children;
      }
    }
    await act(async () => {
      render(
        <QuenliProvider value={store}>
          <Catch>
            <Suspense fallback={null}>
              <Probe />
            </Suspense>
          </Catch>
        </QuenliProvider>,
      );
    });
    for (let turn = 0; read === null && turn < 20; turn++) await settle();
    expect(read).toMatchObject({ id: listId, name: "Weekend", notes: null });
    hooks.current.deleteList(listId);
    for (let turn = 0; caught === null && turn < 20; turn++) await settle();
    expect(caught).toEqual(new Error(`Grocery list not found: ${listId}`));
    error.mockRestore();
  });

  test("three recipes, the second without its title yet: nothing is written", async () => {
    const { listId, hooks, settle, sent, mutations } = await withList();
    const recipes = [
      { recipeId: recipeA, recipeName: "Soup", lines: [{ item: "salt" }] },
      { recipeId: recipeB, recipeName: null, lines: [{ item: "pepper" }] },
      { recipeId: asRecipeId(createId()), recipeName: "Stew", lines: [{ item: "beef" }] },
    ];
    const before = sent.length;
    expect(() => hooks.current.addRecipes(listId, recipes)).toThrow(new Error("getOrThrow"));
    await settle();
    expect(mutations(before)).toEqual([]);

    hooks.current.addRecipes(listId, [recipes[0]!, recipes[2]!]);
    await settle();
    expect(mutations(before)).toEqual([2]);
  });
});

describe("the default list", () => {
  test("inserted once under StrictMode while its patch is held back, and again after the last list is deleted", async () => {
    const fixture = appStoreWithWorker();
    const { store, settle, sentOfType, holdReplies } = fixture;
    const listInserts = () =>
      sentOfType("mutate").flatMap((m) => m.changes.filter((change) => change.table === "groceryLists" && change.isInsert)).length;
    // The lists are loaded (and stay subscribed) before the default list's hook mounts.
    const lists = await renderStoreHook(store, () => useGroceryLists());
    expect(lists.current).toEqual([]);

    const release = holdReplies();
    const seen: { rerender: () => void; value: unknown } = { rerender: () => undefined, value: undefined };
    function Probe() {
      const [, setTick] = useState(0);
      seen.rerender = () => setTick((n) => n + 1);
      seen.value = useDefaultGroceryList();
      return null;
    }
    await act(async () => {
      render(
        <StrictMode>
          <QuenliProvider value={store}>
            <Suspense fallback={null}>
              <Probe />
            </Suspense>
          </QuenliProvider>
        </StrictMode>,
      );
    });
    for (let i = 0; i < 3; i++) {
      await act(async () => seen.rerender());
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    expect(seen.value).toBeNull();
    expect(listInserts()).toBe(1);

    release();
    await settle();
    expect(lists.current.map((list) => list.name)).toEqual(["Groceries"]);
    expect(seen.value).toMatchObject({ name: "Groceries" });

    store.update("groceryLists", { id: asGroceryListId(lists.current[0]!.id), isDeleted: 1 });
    await settle();
    await settle();
    expect(listInserts()).toBe(2);
    expect(lists.current.map((list) => list.name)).toEqual(["Groceries"]);
  });
});
