import { describe, expect, test } from "vitest";
import { appStoreWithWorker } from "../../model/hooks-fixture.tsx";
import { loadRecipe } from "../../model/recipes.ts";
import { asRecipeId } from "../../model/schema.ts";
import { applyUnsavedEdits, keepUnsavedEdit, readUnsavedEdits, UNSAVED_EDITS_KEY } from "./unsaved-edits.ts";

function memoryStorage(initial?: string) {
  const items = new Map<string, string>(initial === undefined ? [] : [[UNSAVED_EDITS_KEY, initial]]);
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
    raw: () => items.get(UNSAVED_EDITS_KEY),
  };
}

describe("keepUnsavedEdit", () => {
  test("each edit is kept until its own forget, and the key goes with the last one", () => {
    const storage = memoryStorage();
    const forgetTitle = keepUnsavedEdit(storage, { recipeId: asRecipeId("r1"), patch: { title: "Soup" } });
    const forgetLines = keepUnsavedEdit(storage, { recipeId: asRecipeId("r1"), lines: ["1 leek"] });
    expect(readUnsavedEdits(storage).map(({ patch, lines }) => ({ patch, lines }))).toEqual([
      { patch: { title: "Soup" }, lines: undefined },
      { patch: undefined, lines: ["1 leek"] },
    ]);
    forgetTitle();
    forgetTitle();
    expect(readUnsavedEdits(storage).map((edit) => edit.lines)).toEqual([["1 leek"]]);
    forgetLines();
    expect(storage.raw()).toBeUndefined();
  });

  test.each([
    ["not JSON", "{"],
    ["not a list", '{"token":"t","recipeId":"r"}'],
    ["an unknown column", '[{"token":"t","recipeId":"r","patch":{"isDeleted":1}}]'],
    ["a column that is not text", '[{"token":"t","recipeId":"r","patch":{"title":5}}]'],
    ["lines that are not texts", '[{"token":"t","recipeId":"r","lines":[1]}]'],
    ["no token", '[{"recipeId":"r","patch":{"title":"x"}}]'],
  ])("a stored value with %s is read as no edit", (_case, raw) => {
    expect(readUnsavedEdits(memoryStorage(raw))).toEqual([]);
  });
});

describe("applyUnsavedEdits", () => {
  test("writes only what the store does not have, drops edits of deleted recipes, and empties the key", async () => {
    const { store, seed } = appStoreWithWorker();
    const [kept, landed, gone] = (await seed("recipes", [
      { title: "Soup", description: null, method: "", rating: 0 },
      { title: "Bread", description: "Crusty", method: "", rating: 0 },
      { title: "Pie", method: "", rating: 0, isDeleted: 1 },
    ])).map((id) => asRecipeId(id!));
    await seed("ingredients", [{ recipeId: kept, item: "1 leek" }]);
    const storage = memoryStorage();
    keepUnsavedEdit(storage, { recipeId: kept!, patch: { title: "Leek soup", description: "Green" } });
    keepUnsavedEdit(storage, { recipeId: kept!, lines: ["1 leek", "2 potatoes"] });
    keepUnsavedEdit(storage, { recipeId: landed!, patch: { description: "Crusty" } });
    keepUnsavedEdit(storage, { recipeId: gone!, patch: { title: "Apple pie" } });

    await applyUnsavedEdits(store, storage);

    const soup = await loadRecipe(store, kept!);
    expect([soup?.title, soup?.description, soup?.ingredients.map((l) => l.item).sort()]).toEqual(["Leek soup", "Green", ["1 leek", "2 potatoes"]]);
    // An edit the store already has writes nothing.
    expect((await loadRecipe(store, landed!))?.updatedAt).toBeNull();
    expect(storage.raw()).toBeUndefined();
  });

  test("a column the store refuses is dropped with its edit, and the other columns still land", async () => {
    const { store, seed } = appStoreWithWorker();
    const [id] = await seed("recipes", [{ title: "Soup", method: "", rating: 0 }]);
    const storage = memoryStorage();
    keepUnsavedEdit(storage, { recipeId: asRecipeId(id!), patch: { title: null, servings: "4" } });
    await applyUnsavedEdits(store, storage);
    const soup = await loadRecipe(store, asRecipeId(id!));
    expect([soup?.title, soup?.servings]).toEqual(["Soup", "4"]);
    expect(storage.raw()).toBeUndefined();
  });
});
