// The image rows as the interface uses them: a recipe's live pictures in their
// order, and adding, changing and soft-deleting a row.

import { sql } from "kysely";
import type { Query } from "../../../store/client/index.ts";
import { NonEmptyString1000, String as Text } from "../../../store/core/index.ts";
import type { ImageId } from "../../../model/schema.ts";
import type { AppStore } from "../../../model/store-setup.ts";
import { inListOrder } from "../../../model/list-order.ts";
import { perStoreKey } from "../../../model/per-store.ts";
import { IMAGE_RECOMPRESS_THRESHOLD } from "./size.ts";

export const invalidImageDataMessage = "Invalid image data";
export const createImageFailedMessage = "Failed to create image";

export type RecipeImage = { readonly id: ImageId; readonly image: string; readonly sortOrder: number | null };
export type NewImage = { readonly relationId: string; readonly image: string; readonly sortOrder?: number };
export type ImagePatch = { readonly image?: string; readonly sortOrder?: number | null };

/** The recipe's live pictures in their order; one query key per store and recipe, shared by every component asking. */
export const recipeImagesQuery = perStoreKey(
  (store: AppStore, recipeId: string): Query<RecipeImage> =>
    store.createQuery((db) =>
      inListOrder(
        db
          .selectFrom("images")
          .select(["id", "image", "sortOrder"])
          .where("relation", "=", NonEmptyString1000.orThrow("recipes"))
          .where("relationId", "=", NonEmptyString1000.orThrow(recipeId))
          .where("image", "is not", null)
          .where("isDeleted", "is not", 1)
          .orderBy("sortOrder", (order) => order.asc().nullsFirst()),
        "images",
      ),
    ) as Query<RecipeImage>,
);

/** Ids of the live pictures longer than the recompression threshold, in the store's order. */
export const oversizedImagesQuery = (store: AppStore): Query<{ readonly id: ImageId }> =>
  store.createQuery((db) =>
    db
      .selectFrom("images")
      .select("id")
      .where("image", "is not", null)
      .where("isDeleted", "is not", 1)
      .where(sql<number>`length("image")`, ">", IMAGE_RECOMPRESS_THRESHOLD)
      .orderBy("createdAt")
      .orderBy("id"),
  ) as Query<{ readonly id: ImageId }>;

export const imageByIdQuery = (store: AppStore, id: ImageId): Query<{ readonly image: string }> =>
  store.createQuery((db) => db.selectFrom("images").select("image").where("id", "=", id).limit(1)) as Query<{ readonly image: string }>;

/**
 * Queues the row and returns its id. Checked before it is queued, so a refused
 * picture never drops the other writes of the same batch.
 */
export function addImage(store: AppStore, relation: string, { relationId, image, sortOrder = 0 }: NewImage): ImageId {
  if (!NonEmptyString1000.is(relation) || !NonEmptyString1000.is(relationId) || !Text.is(image)) {
    throw new Error(invalidImageDataMessage);
  }
  const row = { relation, relationId, image, sortOrder };
  if (!store.insert("images", row, { onlyValidate: true }).ok) throw new Error(createImageFailedMessage);
  const inserted = store.insert("images", row);
  if (!inserted.ok) throw new Error(createImageFailedMessage);
  return inserted.value.id;
}

export function updateImage(store: AppStore, id: ImageId, patch: ImagePatch): void {
  store.update("images", { id, ...patch });
}

export function deleteImage(store: AppStore, id: ImageId): void {
  store.update("images", { id, isDeleted: 1 });
}
