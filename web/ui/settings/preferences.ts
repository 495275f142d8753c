// The display and import preferences the settings screen shows and writes.
// Every read falls back to its default when local storage fails, and every
// write says whether it was stored, so a control never shows what was not kept.

import { getImportRatings, getTrimRecipeName, setImportRatings, setTrimRecipeName } from "../../import/options.ts";
import { getCookingInlineUnits, setCookingInlineUnits } from "../cooking/inline-units.ts";

export type MeasurementSystem = "original" | "metric" | "imperial";

export const MEASUREMENT_SYSTEMS: readonly { readonly value: MeasurementSystem; readonly label: string }[] = [
  { value: "original", label: "Original" },
  { value: "metric", label: "Metric" },
  { value: "imperial", label: "Imperial" },
];

const MEASUREMENT_KEY = "sorbel-measurement-system";

type SettingStorage = Pick<Storage, "getItem" | "setItem">;
const pageStorage = (): SettingStorage => window.localStorage;

/** Runs a read; its fallback when the storage throws. */
export function readOr<T>(read: () => T, fallback: T): T {
  try {
    return read();
  } catch {
    return fallback;
  }
}

/** Runs a write; false when the storage refused it. */
export function tryWrite(write: () => void): boolean {
  try {
    write();
    return true;
  } catch {
    return false;
  }
}

/** "metric" or "imperial" only for that exact text; "original" otherwise and when storage fails. */
export function getMeasurementSystem(storage: () => SettingStorage = pageStorage): MeasurementSystem {
  const stored = readOr(() => storage().getItem(MEASUREMENT_KEY), null);
  return stored === "metric" || stored === "imperial" ? stored : "original";
}

export function setMeasurementSystem(value: MeasurementSystem, storage: () => SettingStorage = pageStorage): boolean {
  return tryWrite(() => storage().setItem(MEASUREMENT_KEY, value));
}

export type PreferenceFlag = "inline-units" | "import-ratings" | "trim-recipe-name";

type Flag = { readonly get: () => boolean; readonly set: (on: boolean) => boolean; readonly fallback: boolean };

// The import options' own defaults: ratings on, trimming off.
const FLAGS: Readonly<Record<PreferenceFlag, Flag>> = {
  "inline-units": { get: () => getCookingInlineUnits(), set: (on) => setCookingInlineUnits(on), fallback: true },
  "import-ratings": { get: () => getImportRatings(), set: (on) => tryWrite(() => setImportRatings(on)), fallback: true },
  "trim-recipe-name": { get: () => getTrimRecipeName(), set: (on) => tryWrite(() => setTrimRecipeName(on)), fallback: false },
};

export const readPreferenceFlag = (flag: PreferenceFlag): boolean => readOr(FLAGS[flag].get, FLAGS[flag].fallback);
export const writePreferenceFlag = (flag: PreferenceFlag, on: boolean): boolean => FLAGS[flag].set(on);
