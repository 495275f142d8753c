// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { getMeasurementSystem, readPreferenceFlag, setMeasurementSystem, writePreferenceFlag, type PreferenceFlag } from "./preferences.ts";

const memory = (values: Record<string, string> = {}) => {
  const map = new Map(Object.entries(values));
  return { getItem: (key: string) => map.get(key) ?? null, setItem: (key: string, value: string) => void map.set(key, value), map };
};
const failing = () => {
  throw new DOMException("The operation is insecure.", "SecurityError");
};
const broken = { getItem: failing, setItem: failing };

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("getMeasurementSystem", () => {
  test.each([
    ["nothing stored", {}, "original"],
    ["metric", { "sorbel-measurement-system": "metric" }, "metric"],
    ["imperial", { "sorbel-measurement-system": "imperial" }, "imperial"],
    ["the exact text only: Metric is original", { "sorbel-measurement-system": "Metric" }, "original"],
    ["anything else", { "sorbel-measurement-system": "cups" }, "original"],
  ])("%s", (_rule, values, expected) => {
    expect(getMeasurementSystem(() => memory(values))).toBe(expected);
  });

  test("a storage that throws, on reaching it or on reading, gives original", () => {
    expect(getMeasurementSystem(failing)).toBe("original");
    expect(getMeasurementSystem(() => broken)).toBe("original");
  });

  test("a write says whether it was stored", () => {
    const storage = memory();
    expect(setMeasurementSystem("imperial", () => storage)).toBe(true);
    expect(storage.map.get("sorbel-measurement-system")).toBe("imperial");
    expect(setMeasurementSystem("metric", () => broken)).toBe(false);
  });
});

describe("preference flags on the page's storage", () => {
  test.each<[PreferenceFlag, string, boolean]>([
    ["inline-units", "sorbel-cooking-inline-units", true],
    ["import-ratings", "sorbel-import-ratings", true],
    ["trim-recipe-name", "sorbel-trim-recipe-from-name", false],
  ])("%s: default, stored both ways, and a failing storage", (flag, key, fallback) => {
    expect(readPreferenceFlag(flag)).toBe(fallback);
    expect(writePreferenceFlag(flag, !fallback)).toBe(true);
    expect(localStorage.getItem(key)).toBe(String(!fallback));
    expect(readPreferenceFlag(flag)).toBe(!fallback);

    vi.spyOn(Storage.prototype, "getItem").mockImplementation(failing);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(failing);
    expect(readPreferenceFlag(flag)).toBe(fallback);
    expect(writePreferenceFlag(flag, fallback)).toBe(false);
    vi.restoreAllMocks();
    expect(localStorage.getItem(key)).toBe(String(!fallback));
  });
});
