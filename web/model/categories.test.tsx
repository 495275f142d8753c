// @vitest-environment jsdom
import { act, cleanup } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { useCategories, useCategoryRecipeIds, useCategoryTree, useCreateCategory, useDeleteCategory } from "./categories.ts";
import { appStoreWithWorker, renderStoreHook } from "./hooks-fixture.tsx";
import { createId } from "../store/core/index.ts";
import { asCategoryId, type CategoryId } from "./schema.ts";

afterEach(cleanup);

const category = (name: string, more: Record<string, unknown> = {}) => ({ name, parentId: null, sortOrder: null, color: null, ...more });

function categoryHooks(categoryId?: CategoryId) {
  return {
    tree: useCategoryTree(),
    flat: useCategories(),
    recipes: useCategoryRecipeIds(categoryId),
    create: useCreateCategory(),
    remove: useDeleteCategory(),
  };
}

test("the order is sortOrder then name, nulls first and binary: 10 before 9, Z before a", async () => {
  const { store, seed } = appStoreWithWorker();
  await seed("categories", [
    category("b9", { sortOrder: "9" }),
    category("b10", { sortOrder: "10" }),
    category("apple"),
    category("Zest"),
    category("gone", { isDeleted: 1 }),
  ]);
  const hooks = await renderStoreHook(store, () => categoryHooks());
  expect(hooks.current.flat.map((c) => c.name)).toEqual(["Zest", "apple", "b10", "b9"]);
  expect(hooks.current.flat[2]).toEqual({ id: expect.any(String), name: "b10", sortOrder: 10 });
});

test("a deleted parent makes a root in query order; a loop is absent from the tree and present flat", async () => {
  const { store, seed, settle } = appStoreWithWorker();
  const [parent] = await seed("categories", [category("b parent")]);
  const [loopA, loopB] = [createId(), createId()];
  await seed("categories", [
    category("a child", { parentId: parent }),
    category("c other"),
    category("loop 1", { id: loopA, parentId: loopB }),
    category("loop 2", { id: loopB, parentId: loopA }),
  ]);
  const hooks = await renderStoreHook(store, () => categoryHooks());
  const roots = () => hooks.current.tree.map((n) => `${n.name}[${n.children.map((c) => c.name).join(",")}]`);
  expect(roots()).toEqual(["b parent[a child]", "c other[]"]);
  expect(hooks.current.flat).toHaveLength(5);
  const tree = hooks.current.tree;
  act(() => hooks.current.remove(asCategoryId(parent!)));
  await settle();
  expect(roots()).toEqual(["a child[]", "c other[]"]);
  expect(hooks.current.tree).not.toBe(tree);
});

test("category recipes are the direct links only, none without an id", async () => {
  const { store, seed } = appStoreWithWorker();
  const [parent, child] = [asCategoryId("parentAAAAAAAAAAAAAAAA"), asCategoryId("childAAAAAAAAAAAAAAAAA")];
  await seed("recipeCategories", [
    { recipeId: "r1", categoryId: parent },
    { recipeId: "r2", categoryId: child },
    { recipeId: "r3", categoryId: parent, isDeleted: 1 },
  ]);
  const hooks = await renderStoreHook(store, () => [useCategoryRecipeIds(parent), useCategoryRecipeIds(), useCategoryRecipeIds(asCategoryId("x"))]);
  expect(hooks.current).toEqual([["r1"], [], []]);
});

test("create stores a null parent for an empty one and gives the id at once", async () => {
  const { store, settle } = appStoreWithWorker();
  const hooks = await renderStoreHook(store, () => categoryHooks());
  let ids: CategoryId[] = [];
  act(() => {
    const top = hooks.current.create("Soups", "");
    ids = [top, hooks.current.create("Cold", top), hooks.current.create("Stews")];
  });
  await settle();
  expect(hooks.current.flat.map((c) => [c.name, c.parentId])).toEqual([
    ["Cold", ids[0]],
    ["Soups", undefined],
    ["Stews", undefined],
  ]);
  expect(hooks.current.flat.map((c) => c.id)).toEqual([ids[1], ids[0], ids[2]]);
});

test.each([
  ["an empty name", ""],
  ["a name over 1000 code units", "x".repeat(1001)],
])("create with %s throws before anything is written", async (_case, name) => {
  const { store, sent, sentOfType, settle } = appStoreWithWorker();
  const hooks = await renderStoreHook(store, () => categoryHooks());
  const from = sent.length;
  expect(() => hooks.current.create(name)).toThrow();
  await settle();
  expect(sentOfType("mutate", from)).toEqual([]);
});
