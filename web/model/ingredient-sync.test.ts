import fc from "fast-check";
import { describe, expect, test } from "vitest";
import type { IngredientId } from "./schema.ts";
import { createLineWriteTracker, keptLines, linesAfter, planIngredientSync, type IngredientLineRow } from "./ingredient-sync.ts";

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
  const up = (row: string, item: string) => ({ id: id(row), item });
  test.each([
    ["eggs kept, salt deleted, flour inserted", rows("2 eggs", "salt"), ["2 eggs", " 2 eggs", "", "flour"], ["row1"], [], ["flour"]],
    ["an edited middle line keeps its row and place", rows("a", "b", "c"), ["a", "b!", "c"], [], [up("row1", "b!")], []],
    ["an edited last line is a delete and an insert", rows("a", "b", "c"), ["a", "b", "c!"], ["row2"], [], ["c!"]],
    ["a line typed in the middle moves the texts after it down a row", rows("a", "b", "c"), ["a", "new", "b", "c"], [], [up("row1", "new"), up("row2", "b")], ["c"]],
    ["a line removed from the middle is a delete", rows("a", "b", "c"), ["a", "c"], ["row1"], [], []],
    ["a line moved to the end is a delete and an insert, not two rewrites", rows("a", "b", "c"), ["a", "c", "b"], ["row1"], [], ["b"]],
    ["a line moved to the top rewrites the rows down to its old place", rows("a", "b", "c"), ["c", "a", "b"], [], [up("row0", "c"), up("row1", "a"), up("row2", "b")], []],
    ["comparison is exact: a line with a blank replaces the row without", rows("salt"), [" salt"], ["row0"], [], [" salt"]],
    ["two equal current rows both stay when their text is kept", rows("salt", "salt"), ["salt"], [], [], []],
    ["of two equal rows, one takes a line typed above them", rows("salt", "salt"), ["pepper", "salt"], [], [up("row0", "pepper")], []],
    ["inserts keep the list order", rows(), ["z", "a", "m"], [], [], ["z", "a", "m"]],
    ["an empty list deletes every row", rows("a", "b"), [], ["row0", "row1"], [], []],
  ])("%s", (_rule, current, lines, deletes, updates, inserts) => {
    expect(planIngredientSync(current, lines)).toEqual({ ok: true, value: { deletes, updates, inserts } });
  });

  test("after any plan the rows show the kept lines in order, each row written at most once", () => {
    const text = fc.constantFrom("a", "b", "c", "d", "e", " a");
    fc.assert(
      fc.property(fc.array(text, { maxLength: 6 }), fc.array(text, { maxLength: 8 }), (stored, lines) => {
        const current = rows(...stored);
        const plan = planIngredientSync(current, lines);
        if (!plan.ok) throw new Error("unexpected");
        const after = linesAfter(current, plan.value);
        // Two stored rows of one text may both stay, and show as one line.
        if (new Set(stored).size === stored.length) expect(after).toEqual(keptLines(lines));
        else expect([...new Set(after)]).toEqual(keptLines(lines));
        const written = [...plan.value.deletes, ...plan.value.updates.map((u) => u.id)];
        expect(new Set(written).size).toBe(written.length);
        // Never more writes than deleting every row and inserting every line.
        expect(written.length + plan.value.inserts.length).toBeLessThanOrEqual(stored.length + keptLines(lines).length);
      }),
    );
  });

  test("a kept line over 1000 code units is reported; only the new lines that fit are planned, no row goes; 1000 is fine", () => {
    const long = "x".repeat(1001);
    // "salt" may be the line that became the long one: it stays.
    expect(planIngredientSync(rows("x".repeat(1000), "salt"), ["x".repeat(1000), long, "pepper", "Jalapeño, ½"])).toEqual({
      ok: false,
      error: { type: "InvalidIngredientLines", lines: [long], safe: { deletes: [], updates: [], inserts: ["pepper", "Jalapeño, ½"] } },
    });
    expect(planIngredientSync(rows("salt"), ["x".repeat(1000)]).ok).toBe(true);
  });
});

describe("createLineWriteTracker", () => {
  test("unsettled inserts count as present and deletes as gone; settling a batch settles earlier ones", () => {
    const tracker = createLineWriteTracker();
    const stored = rows("salt", "pepper");
    const first = tracker.record({ inserts: new Map([[id("new1"), "flour"]]), updates: new Map(), deletes: new Set([id("row0")]) });
    const second = tracker.record({ inserts: new Map([[id("new2"), "sugar"]]), updates: new Map(), deletes: new Set([id("new1")]) });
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
        updates: new Map(plan.value.updates.map((u) => [u.id, u.item])),
        deletes: new Set(plan.value.deletes),
      });
      return plan.value;
    };
    expect(sync(["salt", "flour"])).toEqual({ deletes: [], updates: [], inserts: ["flour"] });
    expect(sync(["salt", "flour", "eggs"])).toEqual({ deletes: [], updates: [], inserts: ["eggs"] });
    expect(sync(["flour", "eggs"])).toEqual({ deletes: ["row0"], updates: [], inserts: [] });
    // A rewrite not yet shown counts too: the same edit again plans nothing.
    expect(sync(["flour!", "eggs"])).toEqual({ deletes: [], updates: [{ id: "flour0", item: "flour!" }], inserts: [] });
    expect(sync(["flour!", "eggs"])).toEqual({ deletes: [], updates: [], inserts: [] });
  });
});
