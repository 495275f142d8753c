// Whether cooking mode adds the ingredient list's amounts to the highlighted
// ingredients of a step. Read once when cooking mode opens.

const INLINE_UNITS_KEY = "sorbel-cooking-inline-units";

type SettingStorage = Pick<Storage, "getItem" | "setItem">;
const pageStorage = (): SettingStorage => window.localStorage;

/** On unless "false" is stored; on when the storage cannot be read. */
export function getCookingInlineUnits(storage: () => SettingStorage = pageStorage): boolean {
  try {
    return storage().getItem(INLINE_UNITS_KEY) !== "false";
  } catch {
    return true;
  }
}

/** Stores the flag; a storage failure is skipped, and the answer says whether it was stored. */
export function setCookingInlineUnits(on: boolean, storage: () => SettingStorage = pageStorage): boolean {
  try {
    storage().setItem(INLINE_UNITS_KEY, on ? "true" : "false");
    return true;
  } catch {
    return false;
  }
}
