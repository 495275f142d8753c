import fc from "fast-check";
import { describe, expect, test } from "vitest";
import type { IngredientId } from "./schema.ts";
import { generateKeyBetween } from "fractional-indexing";
import { getOrThrow } from "../store/core/index.ts";
import { createLineWriteTracker, inShownOrder, keptLines, linesAfter, planIngredientSync, rowsAfter, type IngredientLineRow } from "./ingredient-sync.ts";

const id = (text: string) => text as IngredientId;
const rows = (...items: string[]): IngredientLineRow[] => items.map((item, i) => ({ id: id(`row${i}`), item, position: `a${i}` }));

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
  // Rows with keys a0, a1, ... as lists written since lines had keys.
  const keyed = (...items: string[]): IngredientLineRow[] => items.map((item, i) => ({ id: id(`row${i}`), item, position: `a${i}` }));
  const text = (row: string, item: string) => ({ id: id(row), item });
  const key = (row: string) => ({ id: id(row), position: expect.any(String) });
  const line = (item: string) => ({ item, position: expect.any(String) });
  test.each([
    ["eggs kept, salt's place taken by flour: an edit of that row", keyed("2 eggs", "salt"), ["2 eggs", " 2 eggs", "", "flour"], [], [text("row1", "flour")], []],
    ["a line gone in one place and a new one in another: a delete and an insert", keyed("a", "b", "c"), ["x", "a", "c"], ["row1"], [], [line("x")]],
    ["an edited middle line writes that row's text only", keyed("a", "b", "c"), ["a", "b!", "c"], [], [text("row1", "b!")], []],
    ["an edited last line writes that row's text only", keyed("a", "b", "c"), ["a", "b", "c!"], [], [text("row2", "c!")], []],
    ["a line typed at the top is one new row", keyed("onion", "carrots", "potatoes"), ["2 tbsp oil", "onion", "carrots", "potatoes"], [], [], [line("2 tbsp oil")]],
    ["a line typed in the middle is one new row", keyed("a", "b", "c"), ["a", "new", "b", "c"], [], [], [line("new")]],
    ["a line removed from the middle is a delete", keyed("a", "b", "c"), ["a", "c"], ["row1"], [], []],
    ["a line moved to the end writes that row's key only", keyed("a", "b", "c", "d"), ["a", "c", "d", "b"], [], [key("row1")], []],
    ["a line moved to the top writes that row's key only", keyed("a", "b", "c"), ["c", "a", "b"], [], [key("row2")], []],
    ["comparison is exact: a line with a blank is an edit of the row without", keyed("salt"), [" salt"], [], [text("row0", " salt")], []],
    ["two equal current rows both stay when their text is kept", keyed("salt", "salt"), ["salt"], [], [], []],
    ["a line typed above two equal rows is one new row", keyed("salt", "salt"), ["pepper", "salt"], [], [], [line("pepper")]],
    ["a second row of a text that shows before the line's own row goes, or it would move the line", keyed("salt", "pepper", "salt"), ["pepper", "salt"], ["row0"], [], []],
    ["inserts keep the list order", keyed(), ["z", "a", "m"], [], [], [line("z"), line("a"), line("m")]],
    ["an empty list deletes every row", keyed("a", "b"), [], ["row0", "row1"], [], []],
    ["a changed line and a new one between the same rows: the first takes the row", keyed("a", "b", "c"), ["a", "b!", "b2", "c"], [], [text("row1", "b!")], [line("b2")]],
  ])("%s", (_rule, current, lines, deletes, updates, inserts) => {
    expect(planIngredientSync(current, lines)).toEqual({ ok: true, value: { deletes, updates, inserts } });
  });

  describe("rows without keys (written before lines had keys)", () => {
    const legacy = ["onion", "carrots", "potatoes"].map((item, i) => ({ id: id(`row${i}`), item, position: null }));
    const summary = (lines: string[]) => {
      const plan = getOrThrow(planIngredientSync(legacy, lines));
      expect(linesAfter(legacy, plan)).toEqual(lines);
      return { deletes: plan.deletes, updates: plan.updates.map((u) => [u.id, u.item ?? null, u.position === undefined ? "no key" : "key"]), inserts: plan.inserts.map((i) => [i.item, i.position === null ? "no key" : "key"]) };
    };
    // Only rows that a keyed line is to follow get keys; an old list's other rows stay unwritten.
    test.each([
      ["unchanged: nothing", ["onion", "carrots", "potatoes"], { deletes: [], updates: [], inserts: [] }],
      ["an edit writes the text only", ["onion", "carrots, sliced", "potatoes"], { deletes: [], updates: [["row1", "carrots, sliced", "no key"]], inserts: [] }],
      ["a line at the end needs no key", ["onion", "carrots", "potatoes", "salt"], { deletes: [], updates: [], inserts: [["salt", "no key"]] }],
      ["a line at the top is keyed alone", ["2 tbsp oil", "onion", "carrots", "potatoes"], { deletes: [], updates: [], inserts: [["2 tbsp oil", "key"]] }],
      ["a line in the middle keys the rows above it", ["onion", "garlic", "carrots", "potatoes"], { deletes: [], updates: [["row0", null, "key"]], inserts: [["garlic", "key"]] }],
      ["a line moved to the top is keyed alone", ["potatoes", "onion", "carrots"], { deletes: [], updates: [["row2", null, "key"]], inserts: [] }],
      ["an edit above a new middle line is one write of that row", ["onion, diced", "garlic", "carrots", "potatoes"], { deletes: [], updates: [["row0", "onion, diced", "key"]], inserts: [["garlic", "key"]] }],
    ])("%s", (_case, lines, expected) => {
      expect(summary(lines)).toEqual(expected);
    });

    test("two devices keying one old list apart give a row the same key", () => {
      const keyOfOnion = (lines: string[], tieBreaker: string) => getOrThrow(planIngredientSync(legacy, lines, tieBreaker)).updates.find((u) => u.id === "row0")?.position;
      expect(keyOfOnion(["onion", "garlic", "carrots", "potatoes"], "Kx7q1")).toBe(keyOfOnion(["onion", "carrots", "thyme", "potatoes"], "zzzz2"));
    });

    test("a row an older device added to a keyed list shows last, and is keyed once a keyed line is to follow it", () => {
      const mixed = [...keyed("a", "b"), { id: id("old"), item: "c", position: null }];
      expect(linesAfter(mixed, getOrThrow(planIngredientSync(mixed, ["new", "a", "b", "c"])))).toEqual(["new", "a", "b", "c"]);
      const plan = getOrThrow(planIngredientSync(mixed, ["a", "b", "c", "d"]));
      expect(plan.updates).toEqual([]);
      expect(plan.inserts).toEqual([{ item: "d", position: null }]);
      // A keyed row moved after it: then it needs a key of its own.
      const keyedAfter = getOrThrow(planIngredientSync(mixed, ["b", "c", "a"]));
      expect(keyedAfter.updates).toEqual([key("row0"), key("old")]);
      expect(linesAfter(mixed, keyedAfter)).toEqual(["b", "c", "a"]);
    });
  });

  test("after any plan the rows show the kept lines in order, with valid keys in order, each row written at most once", () => {
    const texts = fc.constantFrom("a", "b", "c", "d", "e", " a");
    const stored = fc.array(fc.tuple(texts, fc.boolean()), { maxLength: 7 });
    fc.assert(
      fc.property(stored, fc.array(texts, { maxLength: 8 }), fc.constantFrom("Kx7q1", "0000z"), (rowsGiven, lines, tieBreaker) => {
        // Keyed rows first, in key order, then rows without keys: as the query shows them.
        let last: string | null = null;
        const current: IngredientLineRow[] = inShownOrder(
          rowsGiven.map(([item, hasKey], i) => {
            const position = hasKey ? (last = generateKeyBetween(last, null)) : null;
            return { id: id(`row${i}`), item, position };
          }),
        );
        const plan = getOrThrow(planIngredientSync(current, lines, tieBreaker));
        expect(linesAfter(current, plan)).toEqual(keptLines(lines));
        const written = [...plan.deletes, ...plan.updates.map((u) => u.id)];
        expect(new Set(written).size).toBe(written.length);
        // Keys the library takes, strictly rising, every row without one after them.
        const keys = rowsAfter(current, plan).map((row) => row.position);
        const firstUnkeyed = keys.indexOf(null);
        if (firstUnkeyed >= 0) expect(keys.slice(firstUnkeyed).every((key) => key === null)).toBe(true);
        const given = keys.filter((key) => key !== null);
        given.forEach((key, i) => i > 0 && expect(() => generateKeyBetween(given[i - 1], key)).not.toThrow());
        // Rows whose texts read in order as they are, and none twice, are not written.
        if (new Set(rowsGiven.map(([t]) => t)).size === rowsGiven.length && keptLines(lines).join() === current.map((r) => r.item).join()) {
          expect(written).toEqual([]);
        }
      }),
    );
  });

  test("a kept line over 1000 code units is reported; only the new lines that fit are planned, no row goes; 1000 is fine", () => {
    const long = "x".repeat(1001);
    // "salt" may be the line that became the long one: it stays.
    expect(planIngredientSync(keyed("x".repeat(1000), "salt"), ["x".repeat(1000), long, "pepper", "Jalapeño, ½"])).toEqual({
      ok: false,
      error: {
        type: "InvalidIngredientLines",
        lines: [long],
        safe: {
          deletes: [],
          updates: [],
          inserts: [
            { item: "pepper", position: expect.any(String) },
            { item: "Jalapeño, ½", position: expect.any(String) },
          ],
        },
      },
    });
    expect(planIngredientSync(keyed("salt"), ["x".repeat(1000)]).ok).toBe(true);
  });
});

describe("createLineWriteTracker", () => {
  const row = (rowId: string, item: string, position: string | null) => ({ id: id(rowId), item, position });
  test("unsettled inserts count as present, in key order, deletes as gone; settling a batch settles earlier ones", () => {
    const tracker = createLineWriteTracker();
    const stored = rows("salt", "pepper");
    const first = tracker.record({ inserts: new Map([[id("new1"), { item: "flour", position: "a1V" }]]), updates: new Map(), deletes: new Set([id("row0")]) });
    const second = tracker.record({
      inserts: new Map([[id("new2"), { item: "sugar", position: "Zz" }]]),
      updates: new Map([[id("row1"), { item: "black pepper" }]]),
      deletes: new Set([id("new1")]),
    });
    expect(tracker.current(stored)).toEqual([row("new2", "sugar", "Zz"), row("row1", "black pepper", "a1")]);
    // The rows now show the first batch: its insert is not added a second time.
    expect(tracker.current([row("row1", "pepper", "a1"), row("new1", "flour", "a1V")])).toEqual([row("new2", "sugar", "Zz"), row("row1", "black pepper", "a1")]);
    second();
    expect(tracker.pending).toBe(0);
    first();
    expect(tracker.current(stored)).toEqual(stored);
  });

  test("two syncs before the rows catch up plan no second write", () => {
    const tracker = createLineWriteTracker();
    // A row from before keys, which the lines after it leave without one.
    const stored = [row("row0", "salt", null)];
    const sync = (lines: string[]) => {
      const plan = getOrThrow(planIngredientSync(tracker.current(stored), lines));
      tracker.record({
        inserts: new Map(plan.inserts.map((line) => [id(`${line.item}0`), line])),
        updates: new Map(plan.updates.map(({ id, ...write }) => [id, write])),
        deletes: new Set(plan.deletes),
      });
      return { deletes: plan.deletes, updates: plan.updates.map((u) => [u.id, u.item]), inserts: plan.inserts.map((i) => i.item) };
    };
    expect(sync(["salt", "flour"])).toEqual({ deletes: [], updates: [], inserts: ["flour"] });
    expect(sync(["salt", "flour", "eggs"])).toEqual({ deletes: [], updates: [], inserts: ["eggs"] });
    expect(sync(["flour", "eggs"])).toEqual({ deletes: ["row0"], updates: [], inserts: [] });
    // An edit not yet shown counts too: the same edit again plans nothing.
    expect(sync(["flour!", "eggs"])).toEqual({ deletes: [], updates: [["flour0", "flour!"]], inserts: [] });
    expect(sync(["flour!", "eggs"])).toEqual({ deletes: [], updates: [], inserts: [] });
    expect(linesAfter(tracker.current(stored), { deletes: [], updates: [], inserts: [] })).toEqual(["flour!", "eggs"]);
  });
});
