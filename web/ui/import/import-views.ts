// What the import dialogs and the import page say, as plain functions of their state.

import type { ImportProgress } from "../../import/types.ts";

export const IMPORT_ERRORS_SHOWN = 10;

/** Bytes as megabytes with two decimals: 3,145,728 → "3.00 MB". */
export const formatMegabytes = (bytes: number): string => `${(bytes / 1024 / 1024).toFixed(2)} MB`;

export type ProgressView = {
  readonly heading: string;
  readonly count: string;
  readonly detail: string | undefined;
  /** 0–100; 0 while the total is unknown. */
  readonly percent: number;
};

export function progressView(progress: ImportProgress): ProgressView {
  const done = progress.phase === "extracting" ? progress.extracted : progress.inserted;
  const total = progress.total === 0 ? "?" : String(progress.total);
  const detail = progress.phase === "extracting" ? progress.currentFile : progress.currentRecipe;
  return {
    heading: progress.phase === "extracting" ? "Extracting recipes..." : "Importing recipes...",
    count: `${done} of ${total} recipes`,
    detail: detail === undefined || detail === "" ? undefined : detail,
    percent: progress.total === 0 ? 0 : Math.min(100, (done / progress.total) * 100),
  };
}

/** The first ten errors, and the "...and n more" line when there are more. */
export function errorLines(errors: readonly string[]): { readonly shown: readonly string[]; readonly more: string | undefined } {
  const rest = errors.length - IMPORT_ERRORS_SHOWN;
  return { shown: errors.slice(0, IMPORT_ERRORS_SHOWN), more: rest > 0 ? `...and ${rest} more` : undefined };
}

export const unsupportedFileMessage = (extensions: readonly string[]): string =>
  `Unsupported file type. Supported formats: ${extensions.join(", ")}`;

/** The trimmed address when it is an absolute http: or https: URL, else undefined. */
export function importableUrl(text: string): string | undefined {
  const trimmed = text.trim();
  if (!URL.canParse(trimmed)) return undefined;
  const { protocol } = new URL(trimmed);
  return protocol === "http:" || protocol === "https:" ? trimmed : undefined;
}

export const noRecipeOnPageMessage = "Could not extract a recipe from this page. Make sure the URL points to a recipe.";
export const saveFailedMessage = "Failed to save the recipe.";
export const noRecipeAtMessage = (url: string): string => `Could not extract a recipe from ${url}`;
/** Asked before a page named in-app (not by a link from outside) is fetched and saved. */
export const importPageQuestion = (url: string): string => `Import the recipe from this page?\n\n${url}`;
export const noExtensionMessage = "No recipe data received. Make sure the Sorbel extension is installed.";
