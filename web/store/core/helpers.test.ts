import { describe, expect, test, vi } from "vitest";
import { assert, exhaustiveCheck } from "./assert.ts";
import { createInstanceCache, createLruCache } from "./cache.ts";
import { createCallbacks } from "./callbacks.ts";
import { createConsole } from "./console.ts";
import { eqBytes } from "./equal.ts";
import { Id } from "./id.ts";
import { createObservable } from "./observable.ts";
import { createRandomBytes } from "./random.ts";
import { createTime } from "./time.ts";

describe("createLruCache", () => {
  test("a read makes an entry the newest, so the least recently used one goes first", () => {
    const cache = createLruCache<string, number>(2);
    cache.set("a", 1);
    cache.set("b", 2);
    cache.get("a");
    cache.set("c", 3);
    expect([cache.has("a"), cache.has("b"), cache.has("c")]).toEqual([true, false, true]);
  });

  test("replacing a present key makes it the newest without evicting", () => {
    const cache = createLruCache<string, number>(2);
    cache.set("a", 1);
    cache.set("b", 2);
    cache.set("a", 10);
    cache.set("c", 3);
    expect([cache.get("a"), cache.has("b"), cache.get("c")]).toEqual([10, false, 3]);
  });

  test("a stored undefined is a present entry", () => {
    const cache = createLruCache<string, undefined>(1);
    cache.set("a", undefined);
    expect([cache.has("a"), cache.delete("a"), cache.has("a")]).toEqual([true, true, false]);
  });
});

describe("createCallbacks", () => {
  test("a callback runs once, with the value when one is given", () => {
    const callbacks = createCallbacks<number>({ randomBytes: createRandomBytes() });
    const seen: unknown[][] = [];
    const withValue = callbacks.register((...args) => seen.push(args));
    const without = callbacks.register((...args) => seen.push(args));
    expect(Id.is(withValue)).toBe(true);
    callbacks.execute(withValue, 5);
    callbacks.execute(withValue, 6);
    callbacks.execute(without);
    callbacks.execute("AAAAAAAAAAAAAAAAAAAAAA" as Id);
    expect(seen).toEqual([[5], []]);
  });
});

describe("createObservable", () => {
  test("listeners hear only changes, and an unsubscribed one hears nothing more", () => {
    const value = createObservable({ n: 1 }, (a, b) => a.n === b.n);
    const heard: number[] = [];
    const stop = value.subscribe(() => heard.push(value.get().n));
    value.set({ n: 1 });
    value.modify((current) => ({ n: current.n + 1 }));
    stop();
    value.set({ n: 3 });
    expect([heard, value.get().n]).toEqual([[2], 3]);
  });

  test("without an equality, identity decides", () => {
    const value = createObservable<unknown>(null);
    const listener = vi.fn();
    value.subscribe(listener);
    value.set(null);
    value.set({});
    value.set({});
    expect(listener).toHaveBeenCalledTimes(2);
  });
});

describe("createInstanceCache", () => {
  test("ensure creates once and hands the existing instance over", () => {
    const cache = createInstanceCache<string, { n: number }>();
    const create = vi.fn(() => ({ n: 1 }));
    const onExisting = vi.fn();
    const first = cache.ensure("a", create, onExisting);
    const second = cache.ensure("a", create, onExisting);
    expect([second, create.mock.calls.length, onExisting.mock.calls]).toEqual([first, 1, [[first]]]);
  });
});

describe("createConsole", () => {
  test("only errors print while logging is off; everything prints once it is switched on", () => {
    const target = { ...console, log: vi.fn(), warn: vi.fn(), error: vi.fn(), time: vi.fn() };
    const store = createConsole({}, target);
    store.log("hidden");
    store.time("t");
    store.error("shown");
    store.enabled = true;
    store.warn("now shown");
    expect([target.log.mock.calls, target.time.mock.calls, target.error.mock.calls, target.warn.mock.calls]).toEqual([
      [],
      [],
      [["shown"]],
      [["now shown"]],
    ]);
    expect(createConsole({ enableLogging: true }, target).enabled).toBe(true);
  });
});

describe("createTime", () => {
  test("now is the milliseconds of the same ISO text", () => {
    const time = createTime(() => 1_704_067_200_123);
    expect([time.nowIso(), time.now()]).toEqual(["2024-01-01T00:00:00.123Z", 1_704_067_200_123]);
  });

  // Each reading as its text gives it, or the same failure, at the edges of the range too.
  test.each([
    0, -0, 1.7, -1.7, 1_704_067_200_123.9, -62_167_219_200_000, -62_167_219_200_000.5, -62_167_219_200_001,
    253_402_300_799_999, 253_402_300_799_999.9, 253_402_300_800_000, 8.64e15, 8.64e15 + 1, NaN, Infinity, -Infinity,
  ])("now of a reading of %d agrees with its ISO text", (millis) => {
    const time = createTime(() => millis);
    let fromText: number | string;
    try {
      fromText = Date.parse(time.nowIso());
    } catch (thrown) {
      fromText = (thrown as Error).message;
    }
    let now: number | string;
    try {
      now = time.now();
    } catch (thrown) {
      now = (thrown as Error).message;
    }
    expect(Object.is(now, fromText), `${String(now)} against ${String(fromText)}`).toBe(true);
  });

  test.each([
    ["a clock beyond year 9999", 253_402_300_800_000],
    ["a clock before year 0", -62_198_755_200_000],
    ["a clock giving NaN", NaN],
  ])("%s fails the assertion", (_rule, millis) => {
    expect(() => createTime(() => millis).nowIso()).toThrow("System clock returned invalid ISO date");
  });
});

describe("assertions and equality", () => {
  test("assertions throw their messages", () => {
    expect(() => assert(false, "broken")).toThrow("broken");
    expect(() => exhaustiveCheck({ type: "odd" } as never)).toThrow('exhaustiveCheck unhandled case: {"type":"odd"}');
  });

  test.each<[string, boolean, boolean]>([
    ["equal bytes", eqBytes(Uint8Array.of(1, 2), Uint8Array.of(1, 2)), true],
    ["a shorter array", eqBytes(Uint8Array.of(1), Uint8Array.of(1, 2)), false],
    ["one byte differs", eqBytes(Uint8Array.of(1, 3), Uint8Array.of(1, 2)), false],
  ])("%s", (_rule, actual, expected) => {
    expect(actual).toBe(expected);
  });
});
