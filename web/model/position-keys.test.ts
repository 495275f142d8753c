import fc from "fast-check";
import { generateKeyBetween } from "fractional-indexing";
import { describe, expect, test } from "vitest";
import { appendPosition, comparePositions, createTieBreaker, keyBetween, keysBetween, keysForUnkeyed } from "./position-keys.ts";

/** The key is one the library takes, and lies strictly between the bounds. */
const between = (key: string, below: string | null, above: string | null) => {
  expect(() => generateKeyBetween(key, null)).not.toThrow();
  if (below !== null) expect(key > below, `${key} > ${below}`).toBe(true);
  if (above !== null) expect(key < above, `${key} < ${above}`).toBe(true);
};

describe("keyBetween", () => {
  test.each<[string, string | null, string | null]>([
    ["an empty list", null, null],
    ["after the last", "a3Kx7q1", null],
    ["before the first", null, "a0"],
    // The library's own answer here is "a0", a prefix of the bound: with a tie-breaker after it, it would pass it.
    ["before a key whose integer part is the answer", null, "a0V"],
    ["between a key and one it is a prefix of", "a0", "a0zzzz"],
    ["between two keys one digit apart at the end", "a0V1", "a0V2"],
    ["between two keys with tie-breakers", "a0VKx7q1", "a0VKx7q2"],
  ])("%s", (_case, below, above) => {
    for (const tieBreaker of ["00001", "zzzzz", "Kx7q1"]) {
      const key = keyBetween(below, above, tieBreaker);
      expect(key.endsWith(tieBreaker)).toBe(true);
      between(key, below, above);
    }
  });

  test("two devices putting a line at one place apart make different keys, both in place, and room stays between them", () => {
    const [a, b] = [createTieBreaker(), createTieBreaker()];
    for (const [below, above] of [[null, null], ["a0", "a1"], [null, "a0V"], ["a0", null]] as const) {
      const [onA, onB] = [keyBetween(below, above, a), keyBetween(below, above, b)];
      expect(onA).not.toBe(onB);
      between(onA, below, above);
      between(onB, below, above);
      const [low, high] = [onA, onB].sort();
      between(keyBetween(low!, high!, a), low!, high!);
    }
  });

  test("any run of inserts, from several devices, keeps keys distinct and in order", () => {
    const devices = ["Kx7q1", "Kx7q2", "00001", "zzzzz"];
    fc.assert(
      fc.property(fc.array(fc.tuple(fc.nat(), fc.nat(devices.length - 1)), { maxLength: 60 }), (steps) => {
        const keys: string[] = [];
        for (const [place, device] of steps) {
          const at = place % (keys.length + 1);
          const key = keyBetween(keys[at - 1] ?? null, keys[at] ?? null, devices[device]);
          keys.splice(at, 0, key);
        }
        expect([...keys].sort()).toEqual(keys);
        expect(new Set(keys).size).toBe(keys.length);
      }),
    );
  });
});

test("keysBetween spreads n keys between the bounds, in order, each with the tie-breaker", () => {
  for (const [below, above] of [[null, null], ["a0", "a0V"], [null, "a0V"], ["a5Kx7q1", "a6"]] as const) {
    const keys = keysBetween(below, above, 15, "Kx7q1");
    expect(keys).toHaveLength(15);
    keys.forEach((key, i) => between(key, i === 0 ? below : keys[i - 1]!, above));
    expect(keys.every((key) => key.endsWith("Kx7q1"))).toBe(true);
  }
});

describe("keysForUnkeyed", () => {
  const row = (id: string, position: string | null) => ({ id, position });
  test("an old list gets keys in its order, the same on every device", () => {
    const old = [row("x", null), row("y", null), row("z", null)];
    const keys = keysForUnkeyed(old);
    expect([...keys.keys()]).toEqual(["x", "y", "z"]);
    expect([...keys.values()].sort()).toEqual([...keys.values()]);
    expect(keysForUnkeyed(old)).toEqual(keys);
  });

  test("rows without a key after keyed ones are keyed after the last; keyed rows get none", () => {
    const keys = keysForUnkeyed([row("a", "a0"), row("b", "a1Kx7q1"), row("c", null), row("d", null)]);
    expect([...keys.keys()]).toEqual(["c", "d"]);
    between(keys.get("c")!, "a1Kx7q1", keys.get("d")!);
  });

  test("appendPosition: after the last key, none after a row without one, a first key for an empty list", () => {
    between(appendPosition([row("a", "a0"), row("b", "a4")], "Kx7q1")!, "a4", null);
    expect(appendPosition([row("a", "a0"), row("b", null)], "Kx7q1")).toBeNull();
    between(appendPosition([], "Kx7q1")!, null, null);
  });
});

test("rows without a key sort after keyed ones; keys as plain text", () => {
  const sorted = [null, "a1", "Zz", null, "a0V"].sort(comparePositions);
  expect(sorted).toEqual(["Zz", "a0V", "a1", null, null]);
});

test("a tie-breaker never ends in the zero digit, which the library refuses", () => {
  for (const fill of [0, 61, 62, 255]) {
    const tieBreaker = createTieBreaker((n) => new Uint8Array(n).fill(fill));
    expect(tieBreaker).toHaveLength(5);
    expect(tieBreaker.endsWith("0")).toBe(false);
    expect(() => generateKeyBetween(`a0${tieBreaker}`, null)).not.toThrow();
  }
});
