// The two import options the settings screen switches, read from local
// storage at every save, and the title clean-up they switch on.

export type ImportOptions = { readonly importRatings: boolean; readonly trimRecipeName: boolean };

const IMPORT_RATINGS_KEY = "sorbel-import-ratings";
const TRIM_RECIPE_NAME_KEY = "sorbel-trim-recipe-from-name";

type OptionStorage = Pick<Storage, "getItem" | "setItem">;

const pageStorage = (): OptionStorage => window.localStorage;

/** On unless the stored text is exactly "false". */
export const getImportRatings = (storage: OptionStorage = pageStorage()): boolean => storage.getItem(IMPORT_RATINGS_KEY) !== "false";
export const setImportRatings = (on: boolean, storage: OptionStorage = pageStorage()): void => storage.setItem(IMPORT_RATINGS_KEY, String(on));

/** Off unless the stored text is exactly "true". */
export const getTrimRecipeName = (storage: OptionStorage = pageStorage()): boolean => storage.getItem(TRIM_RECIPE_NAME_KEY) === "true";
export const setTrimRecipeName = (on: boolean, storage: OptionStorage = pageStorage()): void =>
  storage.setItem(TRIM_RECIPE_NAME_KEY, String(on));

export const readImportOptions = (storage: OptionStorage = pageStorage()): ImportOptions => ({
  importRatings: getImportRatings(storage),
  trimRecipeName: getTrimRecipeName(storage),
});

/** The title without a leading "Recipe:" or a trailing "Recipe" word; unchanged when nothing else is left. */
export function trimRecipeWord(title: string): string {
  const trimmed = title.trim();
  const cut = trimmed
    .replace(/^recipe\s*[-:–—]\s*/i, "")
    .replace(/\s*[-:–—]?\s*recipe\s*$/i, "")
    .trim();
  return cut === "" ? trimmed : cut;
}
