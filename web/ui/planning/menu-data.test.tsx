// @vitest-environment jsdom
import { act, cleanup } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { appStoreWithWorker, renderStoreHook } from "../../model/hooks-fixture.tsx";
import { MENU_COURSES, asMenuId, asRecipeId, type MenuId, type RecipeId } from "../../model/schema.ts";
import {
  menuEntryCount,
  recipeCountText,
  useAddMenuItem,
  useCreateMenu,
  useDeleteMenu,
  useMenuItemsByCourse,
  useMenuRecipesWithIngredients,
  useMenus,
  useRemoveMenuItem,
  type MenuCourses,
} from "./menu-data.ts";

afterEach(cleanup);

const recipe = (title: string | null) => ({ title, method: "", rating: 0 });

async function book(...titles: (string | null)[]) {
  const fixture = appStoreWithWorker();
  const ids = (await fixture.seed("recipes", titles.map(recipe))).map(asRecipeId);
  const [menu] = await fixture.seed("menus", [{ name: "Party" }]);
  return { ...fixture, ids, menu: asMenuId(menu!) };
}

const entry = (menuId: string, recipeId: string, course: string, sortOrder: string, more: Record<string, unknown> = {}) => ({
  menuId,
  recipeId,
  course,
  sortOrder,
  ...more,
});

/** The courses that hold entries, each with its titles in order. */
const shown = (courses: MenuCourses) =>
  [...courses].filter(([, list]) => list.length > 0).map(([course, list]) => `${course}: ${list.map((e) => e.recipeTitle).join(", ")}`);

describe("useMenuItemsByCourse", () => {
  test("entries added in one turn keep their order within a course; courses come in menu order; all eight keys always", async () => {
    const { store, ids, menu, settle } = await book("Roast", "Tart", "Pie");
    const [roast, tart, pie] = ids as [RecipeId, RecipeId, RecipeId];
    const hooks = await renderStoreHook(store, () => ({ courses: useMenuItemsByCourse(menu), add: useAddMenuItem(), menus: useMenus() }));
    act(() => {
      hooks.current.add(menu, tart, "Dessert");
      hooks.current.add(menu, pie, "Main");
      hooks.current.add(menu, roast, "Main");
    });
    await settle();
    expect(shown(hooks.current.courses)).toEqual(["Main: Pie, Roast", "Dessert: Tart"]);
    expect([...hooks.current.courses.keys()]).toEqual([...MENU_COURSES]);
    expect(recipeCountText(menuEntryCount(hooks.current.courses))).toBe("3 recipes");
    expect(hooks.current.menus.map((m) => [m.name, m.itemCount])).toEqual([["Party", 3]]);
  });

  test("an entry of another course is counted under a key of its own; one entry reads 1 recipe", async () => {
    const { store, seed, ids, menu } = await book("Soup", "Bread");
    const [other] = await seed("menus", [{ name: "Brunch menu" }]);
    await seed("menuItems", [
      entry(menu, ids[0]!, "Soup", "1000"),
      entry(menu, ids[1]!, "Side", "1001"),
      entry(menu, ids[1]!, "Other", "1002"),
      entry(menu, ids[0]!, "Brunch", "999"),
      entry(other!, ids[0]!, "Brunch", "1"),
    ]);
    const hooks = await renderStoreHook(store, () => ({ mine: useMenuItemsByCourse(menu), other: useMenuItemsByCourse(asMenuId(other!)) }));
    expect([...hooks.current.mine.keys()]).toEqual([...MENU_COURSES, "Brunch"]);
    expect(recipeCountText(menuEntryCount(hooks.current.mine))).toBe("4 recipes");
    expect(shown(hooks.current.other)).toEqual(["Brunch: Soup"]);
    expect(recipeCountText(menuEntryCount(hooks.current.other))).toBe("1 recipe");
  });

  test("entries of a deleted recipe, deleted entries and removed ones leave; the same recipe twice is two entries", async () => {
    const { store, seed, ids, menu, settle } = await book("Soup", "Stew");
    const [soup, stew] = ids as [RecipeId, RecipeId];
    await seed("menuItems", [
      entry(menu, soup, "Main", "1"),
      entry(menu, soup, "Main", "2"),
      entry(menu, stew, "Main", "3"),
      entry(menu, stew, "Side", "4", { isDeleted: 1 }),
    ]);
    const hooks = await renderStoreHook(store, () => ({ courses: useMenuItemsByCourse(menu), remove: useRemoveMenuItem(), menus: useMenus() }));
    const mains = hooks.current.courses.get("Main")!;
    expect(mains.map((e) => e.recipeTitle)).toEqual(["Soup", "Soup", "Stew"]);
    expect(new Set(mains.map((e) => e.id)).size).toBe(3);
    expect(hooks.current.menus[0]!.itemCount).toBe(3);
    act(() => {
      void store.update("recipes", { id: stew, isDeleted: 1 });
      hooks.current.remove(mains[0]!.id);
    });
    await settle();
    expect(hooks.current.courses.get("Main")!.map((e) => e.id)).toEqual([mains[1]!.id]);
  });

  test("an entry's picture is the recipe's first live one by order, then age; none without pictures", async () => {
    const { store, seed, ids, menu } = await book("Soup", "Bread");
    const [soup, bread] = ids as [RecipeId, RecipeId];
    const picture = (image: string, sortOrder: number | null, more: Record<string, unknown> = {}) => ({
      relation: "recipes",
      relationId: soup,
      image,
      sortOrder,
      ...more,
    });
    await seed("images", [picture("third", 2), picture("gone", 0, { isDeleted: 1 }), picture("first", 1)]);
    await seed("images", [picture("second", 1), picture("other relation", 0, { relation: "collections" })]);
    await seed("menuItems", [entry(menu, soup, "Soup", "1", { servings: "4 people" }), entry(menu, bread, "Side", "2")]);
    const courses = await renderStoreHook(store, () => useMenuItemsByCourse(menu));
    expect(courses.current.get("Soup")![0]).toEqual({
      id: expect.any(String),
      recipeId: soup,
      recipeTitle: "Soup",
      recipeImage: "first",
      course: "Soup",
      servings: 4,
      sortOrder: 1,
      notes: null,
    });
    expect(courses.current.get("Side")![0]).not.toHaveProperty("recipeImage");
  });
});

test("useMenuRecipesWithIngredients: one per live entry, live lines with an item, servings read as an integer or 1", async () => {
  const { store, seed, ids, menu } = await book("Soup", "Bread", null);
  const [soup, bread, arriving] = ids as [RecipeId, RecipeId, RecipeId];
  await seed("ingredients", [
    { recipeId: soup, item: "2 leeks" },
    { recipeId: soup, item: "gone", isDeleted: 1 },
    { recipeId: soup, item: null },
    { recipeId: bread, item: "flour" },
  ]);
  await seed("menuItems", [
    entry(menu, soup, "Soup", "1", { servings: "4 people" }),
    entry(menu, soup, "Main", "2"),
    entry(menu, bread, "Side", "3", { servings: "" }),
    entry(menu, arriving, "Side", "4"),
  ]);
  const recipes = await renderStoreHook(store, () => useMenuRecipesWithIngredients(menu));
  const lines = recipes.current.map((r) => `${r.title} x${r.servings}: ${r.ingredients.map((i) => i.item).join(", ")}`).sort();
  expect(lines).toEqual(["Bread x1: flour", "Soup x1: 2 leeks", "Soup x4: 2 leeks", "null x1: "]);
  expect(recipes.current.every((r) => !("date" in r))).toBe(true);
});

describe("useCreateMenu and useDeleteMenu", () => {
  test.each([
    ["every value given", ["Feast", "Holiday", "2026-12-24", 8, "bring chairs"], { occasion: "Holiday", date: "2026-12-24", servings: "8", notes: "bring chairs" }],
    ["empty texts stored as null", ["Feast", "", "", undefined, ""], { occasion: null, date: null, servings: null, notes: null }],
    ["name alone", ["Feast"], { occasion: null, date: null, servings: null, notes: null }],
  ] as const)("%s", async (_case, args, stored) => {
    const { store, sent, sentOfType, settle } = appStoreWithWorker();
    const hooks = await renderStoreHook(store, () => ({ create: useCreateMenu(), menus: useMenus() }));
    const from = sent.length;
    let id = "";
    act(() => {
      id = hooks.current.create(...(args as unknown as Parameters<typeof hooks.current.create>));
    });
    await settle();
    expect(sentOfType("mutate", from).flatMap((m) => m.changes.map((c) => [c.table, c.values]))).toEqual([["menus", { name: "Feast", ...stored }]]);
    expect(hooks.current.menus).toEqual([expect.objectContaining({ id, name: "Feast", itemCount: 0 })]);
  });

  test.each([
    ["empty", ""],
    ["over 1000 characters", "x".repeat(1001)],
  ])("a name %s raises getOrThrow and nothing of the turn is lost or written", async (_case, name) => {
    const { store, ids, menu, sent, sentOfType, settle } = await book("Soup");
    const hooks = await renderStoreHook(store, () => ({ create: useCreateMenu(), add: useAddMenuItem() }));
    const from = sent.length;
    act(() => {
      hooks.current.add(menu, ids[0]!, "Main");
      expect(() => hooks.current.create(name)).toThrow("getOrThrow");
    });
    await settle();
    expect(sentOfType("mutate", from).flatMap((m) => m.changes.map((c) => c.table))).toEqual(["menuItems"]);
  });

  test("newest first; a deleted menu leaves the list while its entries stay", async () => {
    const { store, seed, ids, menu, settle } = await book("Soup");
    await seed("menuItems", [entry(menu, ids[0]!, "Main", "1")]);
    const [newer] = await seed("menus", [{ name: "Later", servings: "6 guests" }]);
    const hooks = await renderStoreHook(store, () => ({ menus: useMenus(), remove: useDeleteMenu(menu), courses: useMenuItemsByCourse(menu) }));
    expect(hooks.current.menus.map((m) => [m.name, m.servings])).toEqual([
      ["Later", 6],
      ["Party", undefined],
    ]);
    act(() => hooks.current.remove());
    await settle();
    expect(hooks.current.menus.map((m) => m.id)).toEqual([newer as MenuId]);
    expect(menuEntryCount(hooks.current.courses)).toBe(1);
  });
});
