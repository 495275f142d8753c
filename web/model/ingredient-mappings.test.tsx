// @vitest-environment jsdom
import { cleanup } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { createId, createTime, type Time } from "../store/core/index.ts";
import { appStoreWithWorker, renderStoreHook } from "./hooks-fixture.tsx";
import { invalidMappingMessage, useIngredientMappings, useResolveAisle, useSaveIngredientMapping } from "./ingredient-mappings.ts";
import { asIngredientMappingId } from "./schema.ts";
import type { AppStore } from "./store-setup.ts";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A store with the three hooks mounted; `hooks.current` is what they gave on the latest render. */
async function mounted(time?: Time) {
  const fixture = appStoreWithWorker(time === undefined ? {} : { time });
  const hooks = await renderStoreHook(fixture.store, () => ({
    resolve: useResolveAisle(),
    save: useSaveIngredientMapping(),
    mappings: useIngredientMappings(),
  }));
  return { ...fixture, hooks };
}

/** Every ingredientMappings row, half-delivered ones included. */
const allRows = (store: AppStore) =>
  store.loadQuery(
    store.createQuery((db) =>
      db.selectFrom("ingredientMappings").select(["id", "normalizedName", "displayName", "aisle"]).orderBy("createdAt"),
    ),
  );

describe("remembered aisles", () => {
  test("a remembered aisle wins for every name with the same normal form", async () => {
    const { hooks, settle } = await mounted();
    expect(hooks.current.resolve("Onions")).toBe("Produce");

    hooks.current.save("Onions", "Snacks");
    await settle();
    expect(["Onions", "onion, chopped", "ONION"].map(hooks.current.resolve)).toEqual(["Snacks", "Snacks", "Snacks"]);
    expect(hooks.current.resolve("red onion")).toBe("Produce");
    expect(hooks.current.mappings.get("onion")).toMatchObject({ normalizedName: "onion", displayName: "Onions", aisle: "Snacks" });
  });

  test("a second save updates the first row", async () => {
    const { store, hooks, settle, sentOfType } = await mounted();
    hooks.current.save("Onions", "Snacks");
    await settle();
    hooks.current.save("onion, chopped", "Deli");
    await settle();

    expect(await allRows(store)).toEqual([
      { id: expect.any(String), normalizedName: "onion", displayName: "onion, chopped", aisle: "Deli" },
    ]);
    expect(sentOfType("mutate").flatMap((message) => message.changes.map((change) => change.isInsert))).toEqual([true, false]);
    expect(hooks.current.resolve("Onions")).toBe("Deli");
  });

  test.each([
    ["a name whose normal form is empty", "fresh", "Snacks"],
    ["an empty name", "", "Snacks"],
    ["an empty aisle", "Onions", ""],
    ["an aisle of 1001 code units", "Onions", "x".repeat(1001)],
    ["a name of 1001 code units", "x".repeat(1001), "Snacks"],
  ])("%s is refused with one console error and no write", async (_rule, name, aisle) => {
    const { store, hooks, settle, sent, sentOfType } = await mounted();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const sentBefore = sent.length;

    hooks.current.save(name, aisle);
    await settle();

    expect(error.mock.calls).toEqual([[invalidMappingMessage]]);
    expect(sentOfType("mutate", sentBefore)).toEqual([]);
    expect(await allRows(store)).toEqual([]);
  });

  test("of two rows for one normal form the newest aisle wins, by the time the store stamped, not by id", async () => {
    // The newer row gets the smaller id, so that the order of the table's key would pick the other one.
    const [newer, older] = [createId(), createId()].sort().map(asIngredientMappingId);
    const rows = {
      older: { id: older!, normalizedName: "onion", displayName: "Onions", aisle: "Snacks", at: 1_000_000 },
      newer: { id: newer!, normalizedName: "onion", displayName: "onion", aisle: "Deli", at: 2_000_000 },
    };
    const answers: string[] = [];
    for (const order of [["older", "newer"], ["newer", "older"]] as const) {
      let clock = 0;
      const { store, hooks, settle } = await mounted(createTime(() => clock));
      for (const which of order) {
        const { at, ...row } = rows[which];
        clock = at;
        store.upsert("ingredientMappings", row);
        await settle();
      }
      answers.push(hooks.current.resolve("Onions"));
    }
    // Written second on one store, the "older" row is stamped after the first even
    // though the wall clock went back: the store's clock never runs backwards.
    expect(answers).toEqual(["Deli", "Snacks"]);
  });

  test("a row whose aisle has not arrived is ignored", async () => {
    const { store, hooks, seed, settle } = await mounted();
    // Sync delivers columns one by one: here only the key has arrived.
    await seed("ingredientMappings", [{ normalizedName: "onion" }]);
    await settle();

    expect(await allRows(store)).toEqual([{ id: expect.any(String), normalizedName: "onion", displayName: null, aisle: null }]);
    expect(hooks.current.mappings.size).toBe(0);
    expect(hooks.current.resolve("Onions")).toBe("Produce");
  });
});
