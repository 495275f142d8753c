// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { Suspense } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { QuenliProvider, type Quenli } from "../store/client/index.ts";
import { settled, storeWithWorker } from "../store/client/quenli-fixture.ts";
import { createId, createTime } from "../store/core/index.ts";
import {
  invalidMappingMessage,
  useIngredientMappings,
  useResolveAisle,
  useSaveIngredientMapping,
  type IngredientMappings,
} from "./ingredient-mappings.ts";
import { appIndexes, appSchema, asIngredientMappingId, type AppSchema } from "./schema.ts";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

type Hooks = {
  resolve: (name: string) => string;
  save: (name: string, aisle: string) => void;
  mappings: IngredientMappings;
};

/** Mounts the three hooks on a store and hands back what they gave on the latest render. */
async function mounted(quenli: Quenli<AppSchema>) {
  const latest: Partial<Hooks> = {};
  function Probe() {
    latest.resolve = useResolveAisle();
    latest.save = useSaveIngredientMapping();
    latest.mappings = useIngredientMappings();
    return null;
  }
  await act(async () => {
    render(
      <QuenliProvider value={quenli}>
        <Suspense fallback={null}>
          <Probe />
        </Suspense>
      </QuenliProvider>,
    );
  });
  await act(() => settled(quenli));
  return {
    hooks: () => latest as Hooks,
    /** Lets the writes of this turn reach the worker and their patches come back. */
    settle: () => act(() => settled(quenli)),
  };
}

const newStore = (time = createTime()) => storeWithWorker(appSchema, { indexes: () => appIndexes }, { time });

/** Every ingredientMappings row, deleted or half-delivered ones included. */
const allRows = (quenli: Quenli<AppSchema>) =>
  quenli.loadQuery(
    quenli.createQuery((db) =>
      db.selectFrom("ingredientMappings").select(["id", "normalizedName", "displayName", "aisle"]).orderBy("createdAt"),
    ),
  );

describe("remembered aisles", () => {
  test("a remembered aisle wins for every name with the same normal form", async () => {
    const { quenli } = newStore();
    const { hooks, settle } = await mounted(quenli);
    expect(hooks().resolve("Onions")).toBe("Produce");

    hooks().save("Onions", "Snacks");
    await settle();
    expect(["Onions", "onion, chopped", "ONION"].map(hooks().resolve)).toEqual(["Snacks", "Snacks", "Snacks"]);
    expect(hooks().resolve("red onion")).toBe("Produce");
    expect(hooks().mappings.get("onion")).toMatchObject({ normalizedName: "onion", displayName: "Onions", aisle: "Snacks" });
  });

  test("a second save updates the first row", async () => {
    const store = newStore();
    const { hooks, settle } = await mounted(store.quenli);
    hooks().save("Onions", "Snacks");
    await settle();
    hooks().save("onion, chopped", "Deli");
    await settle();

    expect(await allRows(store.quenli)).toEqual([
      { id: expect.any(String), normalizedName: "onion", displayName: "onion, chopped", aisle: "Deli" },
    ]);
    const mutations = store.sent.flatMap((message) => (message.type === "mutate" ? message.changes : []));
    expect(mutations.map((change) => change.isInsert)).toEqual([true, false]);
    expect(hooks().resolve("Onions")).toBe("Deli");
  });

  test.each([
    ["a name whose normal form is empty", "fresh", "Snacks"],
    ["an empty name", "", "Snacks"],
    ["an empty aisle", "Onions", ""],
    ["an aisle of 1001 code units", "Onions", "x".repeat(1001)],
    ["a name of 1001 code units", "x".repeat(1001), "Snacks"],
  ])("%s is refused with one console error and no write", async (_rule, name, aisle) => {
    const store = newStore();
    const { hooks, settle } = await mounted(store.quenli);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const sentBefore = store.sent.length;

    hooks().save(name, aisle);
    await settle();

    expect(error.mock.calls).toEqual([[invalidMappingMessage]]);
    expect(store.sent.slice(sentBefore).filter((message) => message.type === "mutate")).toEqual([]);
    expect(await allRows(store.quenli)).toEqual([]);
  });

  test("two rows for one normal form, written in either order on two stores, resolve to the same, newest aisle", async () => {
    // The newer row gets the smaller id, so that the order of the table's key would pick the other one.
    const [newer, older] = [createId(), createId()].sort().map(asIngredientMappingId);
    const rows = {
      older: { id: older!, normalizedName: "onion", displayName: "Onions", aisle: "Snacks", at: 1_000_000 },
      newer: { id: newer!, normalizedName: "onion", displayName: "onion", aisle: "Deli", at: 2_000_000 },
    };
    const answers: string[] = [];
    for (const order of [["older", "newer"], ["newer", "older"]] as const) {
      let clock = 0;
      const { quenli } = newStore(createTime(() => clock));
      const { hooks, settle } = await mounted(quenli);
      for (const which of order) {
        const { at, ...row } = rows[which];
        clock = at;
        quenli.upsert("ingredientMappings", row);
        await settle();
      }
      answers.push(hooks().resolve("Onions"));
    }
    expect(answers).toEqual(["Deli", "Deli"]);
  });

  test("a row whose aisle has not arrived is ignored", async () => {
    const { quenli } = newStore();
    const { hooks, settle } = await mounted(quenli);
    // Sync delivers columns one by one: here only the key has arrived.
    quenli.update("ingredientMappings", { id: asIngredientMappingId(createId()), normalizedName: "onion" });
    await settle();

    expect(await allRows(quenli)).toEqual([{ id: expect.any(String), normalizedName: "onion", displayName: null, aisle: null }]);
    expect(hooks().mappings.size).toBe(0);
    expect(hooks().resolve("Onions")).toBe("Produce");
  });
});
