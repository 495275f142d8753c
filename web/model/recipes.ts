// Reading one recipe with its images, lines and tags, listing recipes, and the
// writes the recipe screens make: create, change, delete, lines and tags.

import { useCallback, useMemo } from "react";
import { sql } from "kysely";
import { jsonArrayFrom, useQuenli, useQuery, type Query } from "../store/client/index.ts";
import {
  NonEmptyString1000,
  ok,
  type DateIso,
  type InferInput,
  type OwnerId,
  type Result,
  type SqliteBoolean,
  type UpdateableType,
} from "../store/core/index.ts";
import {
  createLineWriteTracker,
  planIngredientSync,
  type IngredientLineInsert,
  type IngredientLineRow,
  type IngredientSyncError,
  type LineWriteTracker,
} from "./ingredient-sync.ts";
import { inListOrder } from "./list-order.ts";
import { appendPosition } from "./position-keys.ts";
import { perStore, perStoreKey } from "./per-store.ts";
import { RecipeId, parseRecipeTagId, type AppSchema, type ImageId, type IngredientId, type RecipeTagId } from "./schema.ts";
import type { AppStore } from "./store-setup.ts";

export const createRecipeFailedMessage = "Failed to create recipe";
export const invalidRecipeTagMessage = "Invalid recipe tag data";
export const createRecipeTagFailedMessage = "Failed to create recipe tag";

export type RecipeDetail = {
  readonly id: RecipeId;
  readonly title: string;
  readonly description: string | null;
  readonly method: string;
  readonly rating: number;
  readonly url: string | null;
  readonly prepTime: string | null;
  readonly cookTime: string | null;
  readonly totalTime: string | null;
  readonly servings: string | null;
  readonly createdAt: DateIso;
  readonly updatedAt: DateIso | null;
  readonly isDeleted: SqliteBoolean | null;
  readonly ownerId: OwnerId;
  readonly images: readonly { readonly image: string; readonly id: ImageId; readonly sortOrder: number | null }[];
  readonly ingredients: readonly { readonly item: string; readonly id: IngredientId }[];
  readonly tags: readonly { readonly tag: string; readonly id: RecipeTagId; readonly position: string | null }[];
};

/** Any subset of a recipe's columns. */
export type RecipePatch = Partial<Omit<InferInput<UpdateableType<AppSchema["recipes"]>>, "id" | "isDeleted">>;

/** The `relation` of a recipe's pictures in `images`. */
export const recipesRelation = NonEmptyString1000.orThrow("recipes");

const recipeQuery = perStoreKey((store: AppStore, recipeId: RecipeId): Query<RecipeDetail> =>
  store.createQuery((db) =>
    db
      .selectFrom("recipes")
      .select((eb) => [
        "id",
        "title",
        "description",
        "method",
        eb.fn.coalesce("rating", sql.lit(0)).as("rating"),
        "url",
        "prepTime",
        "cookTime",
        "totalTime",
        "servings",
        "createdAt",
        "updatedAt",
        "isDeleted",
        "ownerId",
        jsonArrayFrom(
          inListOrder(
            eb
              .selectFrom("images")
              .select(["images.image", "images.id", "images.sortOrder"])
              .where("images.relation", "=", recipesRelation)
              .whereRef("images.relationId", "=", "recipes.id")
              .where("images.image", "is not", null)
              .where("images.isDeleted", "is not", 1)
              .orderBy("images.sortOrder", (o) => o.asc().nullsFirst()),
            "images",
          ),
        ).as("images"),
        jsonArrayFrom(
          inListOrder(
            eb
              .selectFrom("ingredients")
              .select(["ingredients.item", "ingredients.id"])
              .whereRef("ingredients.recipeId", "=", "recipes.id")
              .where("ingredients.item", "is not", null)
              .where("ingredients.isDeleted", "is not", 1),
            "ingredients",
          ),
        ).as("ingredients"),
        jsonArrayFrom(
          inListOrder(
            eb
              .selectFrom("recipeTags")
              .select(["recipeTags.tag", "recipeTags.id", "recipeTags.position"])
              .whereRef("recipeTags.recipeId", "=", "recipes.id")
              .where("recipeTags.tag", "is not", null)
              .where("recipeTags.isDeleted", "is not", 1),
            "recipeTags",
          ),
        ).as("tags"),
      ])
      .where("id", "=", recipeId)
      .where("title", "is not", null)
      .where("isDeleted", "is not", 1)
      .limit(1),
  ),
);

const recipeIdsQuery = perStore((store) =>
  store.createQuery((db) =>
    db.selectFrom("recipes").select("id").where("title", "is not", null).where("isDeleted", "is not", 1).orderBy("title"),
  ),
);

const linesQuery = perStoreKey((store: AppStore, recipeId: RecipeId) =>
  store.createQuery((db) =>
    // The order the recipe shows, so the editor's diff reads the list a person sees.
    inListOrder(
      db.selectFrom("ingredients").selectAll().where("recipeId", "=", recipeId).where("item", "is not", null).where("isDeleted", "is not", 1),
      "ingredients",
    ),
  ),
);

const lineWrites = perStoreKey((_store: AppStore, _recipeId: RecipeId) => createLineWriteTracker());

const linkTables = ["mealPlanItems", "menuItems", "collectionItems"] as const;

/** Ids of a recipe's live planned meals, dishes and magazine entries, for the delete. */
const linkIdsQueries = linkTables.map((table) =>
  perStoreKey((store: AppStore, recipeId: RecipeId) =>
    store.createQuery((db) => db.selectFrom(table).select("id").where("recipeId", "=", recipeId).where("isDeleted", "is not", 1)),
  ),
);

export function useRecipe(recipeId: RecipeId): RecipeDetail | null {
  const store = useQuenli<AppSchema>();
  return useQuery(recipeQuery(store, recipeId))[0] ?? null;
}

/** Starts loading what the recipe's editor reads (the recipe and its lines), so it can show without waiting. */
export function loadRecipeForEditing(store: AppStore, recipeId: RecipeId): readonly Promise<unknown>[] {
  return [store.loadQuery(recipeQuery(store, recipeId)), store.loadQuery(linesQuery(store, recipeId))];
}

/** Live, titled recipes in the database's binary title order. */
export function useRecipeIds(): readonly RecipeId[] {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(recipeIdsQuery(store));
  return useMemo(() => rows.map((row) => row.id), [rows]);
}

/**
 * The patch's valid columns, each checked alone: one invalid write marks the whole
 * batch of its microtask, which would drop other fields and other hooks' writes.
 */
export function validRecipePatch(store: AppStore, recipeId: RecipeId, patch: RecipePatch): RecipePatch {
  const valid: Record<string, unknown> = {};
  for (const [column, value] of Object.entries(patch)) {
    if (value === undefined) continue;
    if (store.update("recipes", { id: recipeId, [column]: value }, { onlyValidate: true }).ok) valid[column] = value;
  }
  return valid as RecipePatch;
}

/** Writes the patch's valid columns; `onComplete` runs once the store has applied them (at once when none is valid). */
export function updateRecipe(store: AppStore, recipeId: RecipeId, patch: RecipePatch, onComplete?: () => void): void {
  const valid = validRecipePatch(store, recipeId, patch);
  const columns = Object.entries(valid);
  if (columns.length === 0) {
    onComplete?.();
    return;
  }
  const whole = { id: recipeId, ...valid };
  // Columns that pass one by one can still exceed the size of one write together.
  if (store.update("recipes", whole, { onlyValidate: true }).ok) store.update("recipes", whole, { onComplete });
  else columns.forEach(([column, value], i) => store.update("recipes", { id: recipeId, [column]: value }, i === columns.length - 1 ? { onComplete } : {}));
}

export function useUpdateRecipe(recipeId: RecipeId): (patch: RecipePatch) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((patch: RecipePatch) => updateRecipe(store, recipeId, patch), [store, recipeId]);
}

export function createRecipe(store: AppStore): RecipeId {
  const inserted = store.insert("recipes", { title: "New Recipe", method: "", rating: 0 });
  if (!inserted.ok) throw new Error(createRecipeFailedMessage);
  return inserted.value.id;
}

export function useCreateRecipe(): () => RecipeId {
  const store = useQuenli<AppSchema>();
  return useCallback(() => createRecipe(store), [store]);
}

/**
 * Loads the ids of the recipe's planned meals, dishes and magazine entries in one
 * message, then deletes the recipe and them in one synchronous run: one mutation,
 * one transaction, so a page closed midway cannot leave the links live.
 */
export async function deleteRecipe(store: AppStore, recipeId: RecipeId): Promise<DeletedRecipe> {
  const links = await Promise.all(linkIdsQueries.map((query) => store.loadQuery(query(store, recipeId))));
  store.update("recipes", { id: recipeId, isDeleted: 1 });
  linkTables.forEach((table, i) => {
    for (const { id } of links[i]!) store.update(table, { id, isDeleted: 1 } as never);
  });
  return { recipeId, links: linkTables.map((table, i) => ({ table, ids: links[i]!.map((row) => row.id) })) };
}

/** The rows one delete took away: the recipe and the links that were live then. */
export type DeletedRecipe = {
  readonly recipeId: RecipeId;
  readonly links: readonly { readonly table: (typeof linkTables)[number]; readonly ids: readonly string[] }[];
};

/**
 * Brings back what one delete took away, in one run as the delete was: the
 * recipe and exactly those links, so entries removed before it stay removed.
 */
export function restoreRecipe(store: AppStore, deleted: DeletedRecipe): void {
  store.update("recipes", { id: deleted.recipeId, isDeleted: 0 });
  for (const { table, ids } of deleted.links) for (const id of ids) store.update(table, { id, isDeleted: 0 } as never);
}

export function useRestoreRecipe(): (deleted: DeletedRecipe) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((deleted: DeletedRecipe) => restoreRecipe(store, deleted), [store]);
}

export function useDeleteRecipe(recipeId: RecipeId): () => Promise<DeletedRecipe> {
  const store = useQuenli<AppSchema>();
  return useCallback(() => deleteRecipe(store, recipeId), [store, recipeId]);
}

/**
 * Makes the recipe's live lines match `lines`, diffing against the subscribed
 * rows together with this page's line writes they do not show yet.
 */
export function syncIngredientLines(
  store: AppStore,
  recipeId: RecipeId,
  rows: readonly IngredientLineRow[],
  tracker: LineWriteTracker,
  lines: readonly string[],
  onComplete?: () => void,
): Result<void, IngredientSyncError> {
  const plan = planIngredientSync(tracker.current(rows), lines);
  // Lines that fit are stored even beside one that does not.
  const { deletes, updates, inserts } = plan.ok ? plan.value : plan.error.safe;
  const result: Result<void, IngredientSyncError> = plan.ok ? ok() : plan;
  if (deletes.length === 0 && updates.length === 0 && inserts.length === 0) {
    onComplete?.();
    return result;
  }
  const inserted = new Map<IngredientId, IngredientLineInsert>();
  // Every write of one run shares a mutation, so the last one's completion settles them all.
  const settle = tracker.record({ inserts: inserted, updates: new Map(updates.map(({ id, ...write }) => [id, write])), deletes: new Set(deletes) });
  const done = () => {
    settle();
    onComplete?.();
  };
  const last = deletes.length + updates.length + inserts.length - 1;
  let n = 0;
  const options = () => (n++ === last ? { onComplete: done } : {});
  for (const id of deletes) store.update("ingredients", { id, isDeleted: 1 }, options());
  // One write per row: only the fields that changed, so a concurrent edit of another field survives.
  for (const update of updates) store.update("ingredients", update, options());
  for (const line of inserts) {
    const result = store.insert("ingredients", { recipeId, ...line }, options());
    if (result.ok) inserted.set(result.value.id, line);
  }
  return result;
}

export function useSyncIngredients(
  recipeId: RecipeId,
): (lines: readonly string[], onComplete?: () => void) => Result<void, IngredientSyncError> {
  const store = useQuenli<AppSchema>();
  const query = linesQuery(store, recipeId);
  // Subscribed for the hook's life: the mutation's patches bring the rows along.
  useQuery(query);
  return useCallback(
    (lines: readonly string[], onComplete?: () => void) =>
      syncIngredientLines(store, recipeId, store.getQueryRows(query), lineWrites(store, recipeId), lines, onComplete),
    [store, recipeId, query],
  );
}

/** Makes the recipe's stored lines match `lines`, reading them first (outside a screen). */
export async function syncIngredientLinesNow(store: AppStore, recipeId: RecipeId, lines: readonly string[], onComplete?: () => void): Promise<Result<void, IngredientSyncError>> {
  const rows = await store.loadQuery(linesQuery(store, recipeId));
  return syncIngredientLines(store, recipeId, rows, lineWrites(store, recipeId), lines, onComplete);
}

/** The recipe as stored now, or null when it is deleted or missing (outside a screen). */
export async function loadRecipe(store: AppStore, recipeId: RecipeId): Promise<RecipeDetail | null> {
  return (await store.loadQuery(recipeQuery(store, recipeId)))[0] ?? null;
}

export function addRecipeTag(store: AppStore, input: { readonly recipeId: string; readonly tag: string }): RecipeTagId {
  if (!RecipeId.is(input.recipeId) || !NonEmptyString1000.is(input.tag)) throw new Error(invalidRecipeTagMessage);
  // After the tags this page shows; a page without the recipe loaded adds one without a key, which shows last as well.
  const shown = store.getQueryRows(recipeQuery(store, input.recipeId))[0]?.tags;
  const position = shown === undefined ? null : appendPosition(shown);
  const inserted = store.insert("recipeTags", { recipeId: input.recipeId, tag: input.tag, ...(position === null ? {} : { position }) });
  if (!inserted.ok) throw new Error(createRecipeTagFailedMessage);
  return inserted.value.id;
}

export function useAddRecipeTag(): (input: { readonly recipeId: string; readonly tag: string }) => RecipeTagId {
  const store = useQuenli<AppSchema>();
  return useCallback((input: { readonly recipeId: string; readonly tag: string }) => addRecipeTag(store, input), [store]);
}

export function useRemoveRecipeTag(): (recipeTagId: string) => void {
  const store = useQuenli<AppSchema>();
  return useCallback(
    (recipeTagId: string) => void store.update("recipeTags", { id: parseRecipeTagId(recipeTagId), isDeleted: 1 }),
    [store],
  );
}
