import { describe, expect, test } from "vitest";
import type { IngredientId } from "./schema.ts";
import { createLineWriteTracker, keptLines, planIngredientSync, type IngredientLineRow } from "./ingredient-sync.ts";

const id = (text: string) => text as IngredientId;
const rows = (...items: string[]): IngredientLineRow[] => items.map((item, i) => ({ id: id(`row${i}`), item }));

describe("keptLines", () => {
  test.each([
    ["blank lines are left out", ["a", "", "   ", "\t", "b"], ["a", "b"]],
    ["a line equal to an earlier one once trimmed is left out", ["2 eggs", " 2 eggs", "2 eggs "], ["2 eggs"]],
    ["kept lines are not trimmed", ["  salt  ", "salt"], ["  salt  "]],
    ["case counts as different", ["Salt", "salt"], ["Salt", "salt"]],
  ])("%s", (_rule, lines, expected) => {
    expect(keptLines(lines)).toEqual(expected);
  });
});

describe("planIngredientSync", () => {
  test.each([
    ["eggs kept, salt deleted, flour inserted", rows("2 eggs", "salt"), ["2 eggs", " 2 eggs", "", "flour"], ["row1"], ["flour"]],
    ["an edited middle line is a delete and an insert", rows("a", "b", "c"), ["a", "b!", "c"], ["row1"], ["b!"]],
    ["comparison is exact: a line with a blank replaces the row without", rows("salt"), [" salt"], ["row0"], [" salt"]],
    ["two equal current rows both stay when their text is kept", rows("salt", "salt"), ["salt"], [], []],
    ["inserts keep the list order", rows(), ["z", "a", "m"], [], ["z", "a", "m"]],
    ["an empty list deletes every row", rows("a", "b"), [], ["row0", "row1"], []],
  ])("%s", (_rule, current, lines, deletes, inserts) => {
    expect(planIngredientSync(current, lines)).toEqual({ ok: true, value: { deletes, inserts } });
  });

  test("a kept line over 1000 code units plans nothing and is reported; 1000 is fine", () => {
    const long = "x".repeat(1001);
    expect(planIngredientSync(rows("x".repeat(1000), "salt"), ["x".repeat(1000), long, "pepper"])).toEqual({
      ok: false,
      error: { type: "InvalidIngredientLines", lines: [long] },
    });
    expect(planIngredientSync(rows("salt"), ["x".repeat(1000)]).ok).toBe(true);
  });
});

describe("createLineWriteTracker", () => {
  test("unsettled inserts count as present and deletes as gone; settling a batch settles earlier ones", () => {
    const tracker = createLineWriteTracker();
    const stored = rows("salt", "pepper");
    const first = tracker.record({ inserts: new Map([[id("new1"), "flour"]]), deletes: new Set([id("row0")]) });
    const second = tracker.record({ inserts: new Map([[id("new2"), "sugar"]]), deletes: new Set([id("new1")]) });
    expect(tracker.current(stored)).toEqual([{ id: "row1", item: "pepper" }, { id: "new2", item: "sugar" }]);
    // The rows now show the first batch: its insert is not added a second time.
    expect(tracker.current([{ id: id("row1"), item: "pepper" }, { id: id("new1"), item: "flour" }])).toEqual([
      { id: "row1", item: "pepper" },
      { id: "new2", item: "sugar" },
    ]);
    second();
    expect(tracker.pending).toBe(0);
    first();
    expect(tracker.current(stored)).toEqual(stored);
  });

  test("two syncs before the rows catch up plan no second insert", () => {
    const tracker = createLineWriteTracker();
    const stored = rows("salt");
    const sync = (lines: string[]) => {
      const plan = planIngredientSync(tracker.current(stored), lines);
      if (!plan.ok) throw new Error("unexpected");
      tracker.record({
        inserts: new Map(plan.value.inserts.map((item, i) => [id(`${item}${i}`), item])),
        deletes: new Set(plan.value.deletes),
      });
      return plan.value;
    };
    expect(sync(["salt", "flour"])).toEqual({ deletes: [], inserts: ["flour"] });
    expect(sync(["salt", "flour", "eggs"])).toEqual({ deletes: [], inserts: ["eggs"] });
    expect(sync(["flour", "eggs"])).toEqual({ deletes: ["row0"], inserts: [] });
  });
});
