// @vitest-environment jsdom
import { act, cleanup } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { appStoreWithWorker, renderStoreHook } from "./hooks-fixture.tsx";
import {
  loadRecipe,
  createRecipeTagFailedMessage,
  invalidRecipeTagMessage,
  useAddRecipeTag,
  useCreateRecipe,
  useDeleteRecipe,
  useRestoreRecipe,
  useRecipe,
  useRecipeIds,
  useRemoveRecipeTag,
  useSyncIngredients,
  useUpdateRecipe,
} from "./recipes.ts";
import { asRecipeId, type RecipeId } from "./schema.ts";

afterEach(cleanup);

const recipe = (title: string | null, more: Record<string, unknown> = {}) => ({ title, method: "", rating: 3, ...more });

async function withRecipe(more: Record<string, unknown> = {}) {
  const fixture = appStoreWithWorker();
  const [id] = await fixture.seed("recipes", [recipe("Soup", more)]);
  return { ...fixture, recipeId: asRecipeId(id!) };
}

const lineItems = (detail: { ingredients: readonly { item: string }[] } | null) => detail?.ingredients.map((line) => line.item);

describe("useRecipe", () => {
  test("a bare recipe has three empty lists; a null rating reads as 0", async () => {
    const { store, recipeId } = await withRecipe({ rating: null });
    const detail = await renderStoreHook(store, () => useRecipe(recipeId));
    expect(detail.current).toMatchObject({ id: recipeId, title: "Soup", rating: 0, images: [], ingredients: [], tags: [] });
  });

  test.each([
    ["soft-deleted", { isDeleted: 1 }],
    ["without a title yet", { title: null }],
  ])("null for a recipe %s, and for an unknown id", async (_case, more) => {
    const { store, seed } = appStoreWithWorker();
    const [id] = await seed("recipes", [{ ...recipe("Soup"), ...more }]);
    const detail = await renderStoreHook(store, () => [useRecipe(asRecipeId(id!)), useRecipe(asRecipeId("unknown"))]);
    expect(detail.current).toEqual([null, null]);
  });

  test("images by sortOrder with nulls first, then by creation; other relations, other recipes and deleted rows left out", async () => {
    const { store, seed, recipeId } = await withRecipe();
    const image = (name: string, sortOrder: number | null, more: Record<string, unknown> = {}) => ({
      relation: "recipes",
      relationId: recipeId,
      image: `data:${name}`,
      sortOrder,
      ...more,
    });
    await seed("images", [image("two", 2)]);
    await seed("images", [image("null-first", null)]);
    await seed("images", [image("one", 1), image("other-relation", 0, { relation: "menus" }), image("other-recipe", 0, { relationId: "x" })]);
    await seed("images", [image("null-second", null), image("deleted", 0, { isDeleted: 1 }), image("no-picture", 0, { image: null })]);
    const detail = await renderStoreHook(store, () => useRecipe(recipeId));
    expect(detail.current?.images.map((i) => i.image)).toEqual(["data:null-first", "data:null-second", "data:one", "data:two"]);
    expect(detail.current?.images[2]).toEqual({ image: "data:one", id: expect.any(String), sortOrder: 1 });
  });

  test("lines and tags in creation order, deleted ones left out", async () => {
    const { store, seed, recipeId } = await withRecipe();
    await seed("ingredients", [{ recipeId, item: "first" }, { recipeId, item: "gone", isDeleted: 1 }]);
    await seed("ingredients", [{ recipeId, item: "second" }, { recipeId: "other", item: "elsewhere" }]);
    await seed("recipeTags", [{ recipeId, tag: "b" }]);
    await seed("recipeTags", [{ recipeId, tag: "a" }]);
    const detail = await renderStoreHook(store, () => useRecipe(recipeId));
    expect(lineItems(detail.current)).toEqual(["first", "second"]);
    expect(detail.current?.tags.map((t) => t.tag)).toEqual(["b", "a"]);
  });
});

test("useRecipeIds lists live titled recipes in binary order: Zucchini before apple", async () => {
  const { store, seed } = appStoreWithWorker();
  const [apple, zucchini] = await seed("recipes", [recipe("apple"), recipe("Zucchini"), recipe(null), recipe("Bread", { isDeleted: 1 })]);
  const ids = await renderStoreHook(store, () => useRecipeIds());
  expect(ids.current).toEqual([zucchini, apple]);
});

describe("useSyncIngredients", () => {
  async function editor(initial: string[]) {
    const fixture = await withRecipe();
    for (const item of initial) await fixture.seed("ingredients", [{ recipeId: fixture.recipeId, item }]);
    const hooks = await renderStoreHook(fixture.store, () => ({
      detail: useRecipe(fixture.recipeId),
      sync: useSyncIngredients(fixture.recipeId),
    }));
    return { ...fixture, hooks };
  }

  test("one mutation per sync writes only the rows of changed lines, each once", async () => {
    const { hooks, settle, sentOfType, sent } = await editor(["2 eggs", "salt"]);
    const changesOf = (from: number) => {
      const [mutate, ...more] = sentOfType("mutate", from);
      expect(more).toEqual([]);
      return mutate!.changes.map((c) => [c.table, c.isInsert, c.isDelete, c.values]);
    };
    let from = sent.length;
    // Salt's place taken by flour: that row takes the new text; the repeat and the blank line are left out.
    expect(hooks.current.sync(["2 eggs", " 2 eggs", "", "flour"])).toEqual({ ok: true, value: undefined });
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(["2 eggs", "flour"]);
    expect(changesOf(from)).toEqual([["ingredients", false, null, { item: "flour" }]]);
    from = sent.length;
    // A line gone and one typed at the top: a delete and an insert with a key, the rows of older lines untouched.
    hooks.current.sync(["pepper", "2 eggs"]);
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(["pepper", "2 eggs"]);
    expect(changesOf(from)).toEqual([
      ["ingredients", false, true, {}],
      ["ingredients", true, null, { recipeId: expect.any(String), item: "pepper", position: expect.any(String) }],
    ]);
  });

  test("an edited middle line keeps its row and its place", async () => {
    const { hooks, settle } = await editor(["a", "b", "c"]);
    const before = hooks.current.detail!.ingredients.map((line) => line.id);
    hooks.current.sync(["a", "b, chopped", "c"]);
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(["a", "b, chopped", "c"]);
    expect(hooks.current.detail!.ingredients.map((line) => line.id)).toEqual(before);
  });

  test("20 lines written in one batch read back in the order typed; editing line 10 or typing one in the middle keeps the order", async () => {
    const { hooks, settle, store, recipeId } = await editor([]);
    // Not in alphabetical, id or any other order the database could fall back on.
    const lines = Array.from({ length: 20 }, (_, i) => `${(i * 7) % 20} g ingredient ${String.fromCharCode(122 - i)}`);
    hooks.current.sync(lines);
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(lines);
    const edited = lines.with(9, "10 g ingredient, chopped");
    hooks.current.sync(edited);
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(edited);
    const inserted = edited.toSpliced(3, 0, "a pinch of salt");
    hooks.current.sync(inserted);
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(inserted);
    // Read again from the store, as another screen or a new page would.
    expect(lineItems(await loadRecipe(store, recipeId))).toEqual(inserted);
  });

  test("lines written in one batch by another page or device show in that batch's order", async () => {
    const { store, seed, recipeId } = await withRecipe();
    const items = ["3 eggs", "1 cup milk", "2 cups flour", "a pinch of salt", "butter"];
    await seed("ingredients", items.map((item) => ({ recipeId, item })));
    const detail = await renderStoreHook(store, () => useRecipe(recipeId));
    expect(lineItems(detail.current)).toEqual(items);
  });

  test("beside a kept line of 1001 code units, the new lines that fit are stored, no row goes, and the long one is reported", async () => {
    const { hooks, settle } = await editor(["salt"]);
    const long = "x".repeat(1001);
    const result = hooks.current.sync(["pepper", long]);
    expect(result.ok ? [] : result.error.lines).toEqual([long]);
    await settle();
    // "salt" may be what the long line was typed over: it stands in the long line's place.
    expect(lineItems(hooks.current.detail)).toEqual(["pepper", "salt"]);
    // Shortened, the list is stored as it stands.
    expect(hooks.current.sync(["pepper", long.slice(1)]).ok).toBe(true);
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(["pepper", long.slice(1)]);
  });

  test("two syncs before the first one's patches arrive leave no duplicate", async () => {
    const { hooks, settle } = await editor(["salt"]);
    hooks.current.sync(["salt", "flour"]);
    // The worker has not answered yet: the subscribed rows still show salt alone.
    await Promise.resolve();
    hooks.current.sync(["salt", "flour", "eggs"]);
    await Promise.resolve();
    hooks.current.sync(["flour", "eggs"]);
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(["flour", "eggs"]);
    // Once settled, the same list again changes nothing.
    hooks.current.sync(["flour", "eggs"]);
    await settle();
    expect(lineItems(hooks.current.detail)).toEqual(["flour", "eggs"]);
  });
});

describe("useDeleteRecipe", () => {
  test("loads the links in one message, then deletes the recipe and its links only in one mutation", async () => {
    const { store, seed, recipeId, sent, sentOfType, settle } = await withRecipe();
    const link = { recipeId };
    const [meal] = await seed("mealPlanItems", [{ ...link, mealPlanId: "plan", date: "2026-01-01", mealType: "dinner" }]);
    await seed("mealPlanItems", [
      { ...link, mealPlanId: "plan", date: "2026-01-02", mealType: "lunch", isDeleted: 1 },
      { recipeId: "other", mealPlanId: "plan", date: "2026-01-03", mealType: "lunch" },
    ]);
    const [dish] = await seed("menuItems", [{ ...link, menuId: "menu", course: "Main" }]);
    const [entry] = await seed("collectionItems", [{ ...link, collectionId: "mag" }]);
    await seed("ingredients", [{ ...link, item: "salt" }]);
    await seed("recipeTags", [{ ...link, tag: "quick" }]);
    await seed("recipeCategories", [{ ...link, categoryId: "cat" }]);
    await seed("groceryItems", [{ groceryListId: "list", item: "salt", isChecked: 0, recipeId }]);

    const hooks = await renderStoreHook(store, () => ({ remove: useDeleteRecipe(recipeId), ids: useRecipeIds() }));
    expect(hooks.current.ids).toEqual([recipeId]);
    const from = sent.length;
    await act(() => hooks.current.remove());
    await settle();

    expect(sentOfType("query", from)).toHaveLength(1);
    const mutates = sentOfType("mutate", from);
    expect(mutates).toHaveLength(1);
    expect(mutates[0]!.changes.map((c) => [c.table, c.id, c.isDelete])).toEqual([
      ["recipes", recipeId, true],
      ["mealPlanItems", meal, true],
      ["menuItems", dish, true],
      ["collectionItems", entry, true],
    ]);
    expect(hooks.current.ids).toEqual([]);
  });

  test("undone, exactly the rows the delete took come back, in one mutation; an entry removed before stays removed", async () => {
    const { store, seed, recipeId, sent, sentOfType, settle } = await withRecipe();
    const [meal, gone] = await seed("mealPlanItems", [
      { recipeId, mealPlanId: "plan", date: "2026-01-01", mealType: "dinner" },
      { recipeId, mealPlanId: "plan", date: "2026-01-02", mealType: "lunch", isDeleted: 1 },
    ]);
    const [dish] = await seed("menuItems", [{ recipeId, menuId: "menu", course: "Main" }]);
    const hooks = await renderStoreHook(store, () => ({ remove: useDeleteRecipe(recipeId), restore: useRestoreRecipe(), ids: useRecipeIds() }));
    let deleted: Awaited<ReturnType<typeof hooks.current.remove>> | undefined;
    await act(async () => {
      deleted = await hooks.current.remove();
    });
    await settle();
    expect(hooks.current.ids).toEqual([]);
    const from = sent.length;
    act(() => hooks.current.restore(deleted!));
    await settle();
    const mutates = sentOfType("mutate", from);
    expect(mutates).toHaveLength(1);
    expect(mutates[0]!.changes.map((c) => [c.table, c.id])).toEqual([
      ["recipes", recipeId],
      ["mealPlanItems", meal],
      ["menuItems", dish],
    ]);
    expect(mutates[0]!.changes.map((c) => c.id)).not.toContain(gone);
    expect(hooks.current.ids).toEqual([recipeId]);
  });
});

describe("writes", () => {
  test("create inserts New Recipe with an empty method and rating 0, and gives the id at once", async () => {
    const { store, settle } = appStoreWithWorker();
    const hooks = await renderStoreHook(store, () => ({ create: useCreateRecipe(), ids: useRecipeIds() }));
    let id: RecipeId | undefined;
    act(() => {
      id = hooks.current.create();
    });
    expect(id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    await settle();
    expect(hooks.current.ids).toEqual([id]);
    const detail = await renderStoreHook(store, () => useRecipe(id!));
    expect(detail.current).toMatchObject({ title: "New Recipe", method: "", rating: 0, description: null, url: null, servings: null });
  });

  test("an invalid column is dropped and the rest of the patch, and a tag added in the same run, still land", async () => {
    const { store, recipeId, settle } = await withRecipe();
    const hooks = await renderStoreHook(store, () => ({
      detail: useRecipe(recipeId),
      update: useUpdateRecipe(recipeId),
      addTag: useAddRecipeTag(),
    }));
    act(() => {
      hooks.current.update({ title: "", description: "x" });
      hooks.current.addTag({ recipeId, tag: "quick" });
    });
    await settle();
    expect(hooks.current.detail).toMatchObject({ title: "Soup", description: "x", tags: [{ tag: "quick" }] });
  });

  test("tags added while the recipe shows go after its tags: with a key after keyed ones, without one after old ones", async () => {
    const { store, seed, recipeId, settle } = await withRecipe();
    const hooks = await renderStoreHook(store, () => ({ detail: useRecipe(recipeId), addTag: useAddRecipeTag() }));
    act(() => void hooks.current.addTag({ recipeId, tag: "Ünter 30 min" }));
    await settle();
    act(() => void hooks.current.addTag({ recipeId, tag: "quick" }));
    await settle();
    const keyed = hooks.current.detail!.tags;
    expect(keyed.map((t) => [t.tag, typeof t.position])).toEqual([["Ünter 30 min", "string"], ["quick", "string"]]);
    // A tag from an older device comes without a key and shows last; one added after it needs none either.
    await seed("recipeTags", [{ recipeId, tag: "from an old phone" }]);
    await settle();
    expect(hooks.current.detail!.tags).toHaveLength(3);
    act(() => void hooks.current.addTag({ recipeId, tag: "vegan" }));
    await settle();
    expect(hooks.current.detail!.tags.map((t) => [t.tag, t.position === null])).toEqual([
      ["Ünter 30 min", false],
      ["quick", false],
      ["from an old phone", true],
      ["vegan", true],
    ]);
  });

  test.each([
    ["an empty tag", { tag: "" }],
    ["a tag over 1000 code units", { tag: "x".repeat(1001) }],
    ["a malformed recipe id", { recipeId: "not an id", tag: "quick" }],
  ])("%s throws Invalid recipe tag data and writes nothing", async (_case, input) => {
    const { store, recipeId, sent, sentOfType, settle } = await withRecipe();
    const hooks = await renderStoreHook(store, () => useAddRecipeTag());
    const from = sent.length;
    expect(() => hooks.current({ recipeId, ...input })).toThrow(invalidRecipeTagMessage);
    await settle();
    expect(sentOfType("mutate", from)).toEqual([]);
    expect(invalidRecipeTagMessage).toBe("Invalid recipe tag data");
    expect(createRecipeTagFailedMessage).toBe("Failed to create recipe tag");
  });

  test("removing a tag soft-deletes it; a malformed tag id throws", async () => {
    const { store, seed, recipeId, settle } = await withRecipe();
    const [tagId] = await seed("recipeTags", [{ recipeId, tag: "quick" }, { recipeId, tag: "vegan" }]);
    const hooks = await renderStoreHook(store, () => ({ detail: useRecipe(recipeId), remove: useRemoveRecipeTag() }));
    expect(() => hooks.current.remove("abc")).toThrow();
    act(() => hooks.current.remove(tagId!));
    await settle();
    expect(hooks.current.detail?.tags.map((t) => t.tag)).toEqual(["vegan"]);
  });
});
