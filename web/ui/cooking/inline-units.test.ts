import { describe, expect, test } from "vitest";
import { COOKING_INLINE_UNITS_KEY, getCookingInlineUnits, setCookingInlineUnits } from "./inline-units.ts";

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    storage: () => ({ getItem: (key: string) => values.get(key) ?? null, setItem: (key: string, value: string) => void values.set(key, value) }),
  };
}

const failing = () => {
  throw new Error("storage disabled");
};

describe("the inline-units setting", () => {
  test.each([
    ["nothing stored is on", undefined, true],
    ['"true" is on', "true", true],
    ['"false" is off', "false", false],
    ["anything but exactly false is on", "False", true],
    ["an empty text is on", "", true],
  ])("%s", (_rule, stored, on) => {
    const { storage } = memoryStorage(stored === undefined ? {} : { [COOKING_INLINE_UNITS_KEY]: stored });
    expect(getCookingInlineUnits(storage)).toBe(on);
  });

  test("writes true or false and reads it back", () => {
    const { storage, values } = memoryStorage();
    setCookingInlineUnits(false, storage);
    expect([values.get(COOKING_INLINE_UNITS_KEY), getCookingInlineUnits(storage)]).toEqual(["false", false]);
    setCookingInlineUnits(true, storage);
    expect([values.get(COOKING_INLINE_UNITS_KEY), getCookingInlineUnits(storage)]).toEqual(["true", true]);
  });

  test("storage that fails reads as on and ignores writes", () => {
    expect(getCookingInlineUnits(failing)).toBe(true);
    expect(() => setCookingInlineUnits(false, failing)).not.toThrow();
    const throwingWrite = () => ({ getItem: () => null, setItem: failing });
    expect(() => setCookingInlineUnits(false, throwingWrite)).not.toThrow();
  });
});
