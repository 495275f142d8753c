// Whether ingredient chips in a step show the amount from the line ("2 cups
// flour"). On unless turned off; storage that fails reads as on.

export const COOKING_INLINE_UNITS_KEY = "sorbel-cooking-inline-units";

type StorageSource = () => Pick<Storage, "getItem" | "setItem">;
const localStore: StorageSource = () => window.localStorage;

export function getCookingInlineUnits(storage: StorageSource = localStore): boolean {
  try {
    return storage().getItem(COOKING_INLINE_UNITS_KEY) !== "false";
  } catch {
    return true;
  }
}

export function setCookingInlineUnits(on: boolean, storage: StorageSource = localStore): void {
  try {
    storage().setItem(COOKING_INLINE_UNITS_KEY, on ? "true" : "false");
  } catch {
    // full or disabled storage: the setting stays as it was
  }
}
