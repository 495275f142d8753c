// The two import options, kept in the web view's local storage.

export type ImportOptions = { readonly importRatings: boolean; readonly trimRecipeName: boolean };
export type OptionStorage = Pick<Storage, "getItem" | "setItem">;

const RATINGS_KEY = "sorbel-import-ratings";
const TRIM_KEY = "sorbel-trim-recipe-from-name";

const pageStorage = (): OptionStorage => window.localStorage;

/** On unless switched off. */
export const getImportRatings = (storage: OptionStorage = pageStorage()): boolean => storage.getItem(RATINGS_KEY) !== "false";
export const setImportRatings = (on: boolean, storage: OptionStorage = pageStorage()): void => storage.setItem(RATINGS_KEY, on ? "true" : "false");
/** Off unless switched on. */
export const getTrimRecipeName = (storage: OptionStorage = pageStorage()): boolean => storage.getItem(TRIM_KEY) === "true";
export const setTrimRecipeName = (on: boolean, storage: OptionStorage = pageStorage()): void => storage.setItem(TRIM_KEY, on ? "true" : "false");

export const readImportOptions = (storage: OptionStorage = pageStorage()): ImportOptions => ({
  importRatings: getImportRatings(storage),
  trimRecipeName: getTrimRecipeName(storage),
});
