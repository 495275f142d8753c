// Edits written as the page goes away (the window closed, the page reloaded)
// may never reach the store: closing the window can end the store's worker
// before it commits. Each such write is also kept in local storage until the
// store reports it applied; the next start applies whatever of a kept edit the
// store does not have, once.
import { loadRecipe, syncIngredientLinesNow, updateRecipe, type RecipeDetail, type RecipePatch } from "../../model/recipes.ts";
import type { RecipeId } from "../../model/schema.ts";
import type { AppStore } from "../../model/store-setup.ts";

export const UNSAVED_EDITS_KEY = "sorbel-unsaved-edits";

/** The text columns the sheet writes through delayed calls. */
const EDITED_COLUMNS = ["title", "description", "servings", "prepTime", "cookTime", "totalTime", "url", "method"] as const;
export type EditedColumn = (typeof EDITED_COLUMNS)[number];

export type UnsavedEdit = {
  readonly token: string;
  readonly recipeId: RecipeId;
  readonly patch?: Partial<Record<EditedColumn, string | null>>;
  readonly lines?: readonly string[];
};

type Storage = Pick<globalThis.Storage, "getItem" | "setItem" | "removeItem">;

const isText = (value: unknown): value is string => typeof value === "string";

/** One stored entry, or null when it is not one this page wrote (a hand-edited or older value). */
function readEdit(value: unknown): UnsavedEdit | null {
  if (typeof value !== "object" || value === null) return null;
  const { token, recipeId, patch, lines } = value as Record<string, unknown>;
  if (!isText(token) || !isText(recipeId)) return null;
  if (lines !== undefined && !(Array.isArray(lines) && lines.every(isText))) return null;
  let columns: Partial<Record<EditedColumn, string | null>> | undefined;
  if (patch !== undefined) {
    if (typeof patch !== "object" || patch === null) return null;
    columns = {};
    for (const [column, text] of Object.entries(patch)) {
      if (!(EDITED_COLUMNS as readonly string[]).includes(column) || !(text === null || isText(text))) return null;
      columns[column as EditedColumn] = text;
    }
  }
  return { token, recipeId: recipeId as RecipeId, ...(columns && { patch: columns }), ...(lines && { lines: lines as string[] }) };
}

export function readUnsavedEdits(storage: Storage): UnsavedEdit[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage.getItem(UNSAVED_EDITS_KEY) ?? "[]");
  } catch {
    return [];
  }
  return Array.isArray(parsed) ? parsed.map(readEdit).filter((edit) => edit !== null) : [];
}

function writeEdits(storage: Storage, edits: readonly UnsavedEdit[]): void {
  try {
    if (edits.length === 0) storage.removeItem(UNSAVED_EDITS_KEY);
    else storage.setItem(UNSAVED_EDITS_KEY, JSON.stringify(edits));
  } catch {
    // Full or refused storage: the write to the store is still on its way.
  }
}

// The store checks every column's value itself (a null title is refused there).
const asRecipePatch = (patch: Partial<Record<EditedColumn, string | null>>): RecipePatch => patch as RecipePatch;

let counter = 0;

/** Keeps the edit and returns what forgets it again (once its write is applied). */
export function keepUnsavedEdit(storage: Storage, edit: Omit<UnsavedEdit, "token">): () => void {
  const token = `${Date.now().toString(36)}-${(counter++).toString(36)}`;
  writeEdits(storage, [...readUnsavedEdits(storage), { ...edit, token }]);
  return () => writeEdits(storage, readUnsavedEdits(storage).filter((kept) => kept.token !== token));
}

/** The columns of `patch` whose text differs from the stored recipe's. */
export function changedColumns(stored: RecipeDetail, patch: Partial<Record<EditedColumn, string | null>>): Partial<Record<EditedColumn, string | null>> {
  return Object.fromEntries(Object.entries(patch).filter(([column, text]) => stored[column as EditedColumn] !== text));
}

const pageStorage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

/** A column write that is also kept until applied, for a write made as the page goes away. */
export function writeColumnsKept(store: AppStore, recipeId: RecipeId, patch: Partial<Record<EditedColumn, string | null>>): void {
  const storage = pageStorage();
  const forget = storage === null ? undefined : keepUnsavedEdit(storage, { recipeId, patch });
  updateRecipe(store, recipeId, asRecipePatch(patch), forget);
}

/** The same for a recipe's ingredient lines; `sync` writes them and calls back once applied. */
export function syncLinesKept(recipeId: RecipeId, lines: readonly string[], sync: (lines: readonly string[], onComplete: () => void) => void): void {
  const storage = pageStorage();
  const forget = storage === null ? () => undefined : keepUnsavedEdit(storage, { recipeId, lines });
  sync(lines, forget);
}

/**
 * Applies every kept edit that the store does not have yet: only the columns
 * that differ, and the lines when they differ. An edit of a deleted recipe, or
 * one the store refuses, is dropped. Resolves once all are applied.
 */
export async function applyUnsavedEdits(store: AppStore, storage: Storage): Promise<void> {
  const edits = readUnsavedEdits(storage);
  if (edits.length === 0) return;
  const applied = edits.map(async (edit) => {
    const stored = await loadRecipe(store, edit.recipeId);
    const waits: Promise<void>[] = [];
    if (stored !== null && edit.patch !== undefined) {
      const patch = changedColumns(stored, edit.patch);
      waits.push(new Promise((done) => updateRecipe(store, edit.recipeId, asRecipePatch(patch), done)));
    }
    if (stored !== null && edit.lines !== undefined) {
      const lines = edit.lines;
      waits.push(
        new Promise((done) => {
          void syncIngredientLinesNow(store, edit.recipeId, lines, done).then((result) => {
            if (!result.ok) done();
          });
        }),
      );
    }
    await Promise.all(waits);
    writeEdits(storage, readUnsavedEdits(storage).filter((kept) => kept.token !== edit.token));
  });
  await Promise.all(applied);
}
