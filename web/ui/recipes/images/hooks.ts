// The image operations bound to the store of the component tree.

import { useCallback, useRef, type ChangeEvent } from "react";
import { useQuenli, useQuery } from "../../../store/client/index.ts";
import type { AppSchema, ImageId } from "../../../model/schema.ts";
import { addImage, deleteImage, recipeImagesQuery, updateImage, type ImagePatch, type NewImage, type RecipeImage } from "./images-store.ts";
import { pickImage } from "./pick.ts";
import { isDesktopHost } from "../../foundation/host.ts";
import { recompressLargeImages, type RecompressResult } from "./recompress.ts";
import { uploadRecipeImage } from "./upload.ts";

export function useAddImage(relation: string): (image: NewImage) => ImageId {
  const store = useQuenli<AppSchema>();
  return useCallback((image: NewImage) => addImage(store, relation, image), [store, relation]);
}

export function useUpdateImage(): (id: ImageId, patch: ImagePatch) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((id: ImageId, patch: ImagePatch) => updateImage(store, id, patch), [store]);
}

export function useDeleteImage(): (id: ImageId) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((id: ImageId) => deleteImage(store, id), [store]);
}

/** The recipe's live pictures: sort order (missing first), then creation. */
export function useRecipeImages(recipeId: string): readonly RecipeImage[] {
  const store = useQuenli<AppSchema>();
  return useQuery(recipeImagesQuery(store, recipeId));
}

/** The settings screen's recompression on the tree's store. */
export function useRecompressLargeImages(): (onProgress?: (done: number, total: number) => void) => Promise<RecompressResult> {
  const store = useQuenli<AppSchema>();
  return useCallback((onProgress?: (done: number, total: number) => void) => recompressLargeImages(onProgress, { store }), [store]);
}

/**
 * Choosing and uploading a picture at `sortOrder`: the host dialog inside the
 * desktop host, else the hidden input whose props the caller renders.
 */
export function useImageUpload(recipeId: string, sortOrder: number) {
  const add = useAddImage("recipes");
  const inputRef = useRef<HTMLInputElement>(null);
  const choose = useCallback(async () => {
    if (!isDesktopHost()) {
      inputRef.current?.click();
      return;
    }
    const picked = await pickImage();
    if (picked !== null) await uploadRecipeImage(picked, { recipeId, sortOrder }, add);
  }, [add, recipeId, sortOrder]);
  const onChange = useCallback(
    (event: ChangeEvent<HTMLInputElement>) => {
      const input = event.currentTarget;
      const file = input.files?.[0];
      // Reset so the same file chosen again still reports a change.
      input.value = "";
      if (file !== undefined) void uploadRecipeImage(file, { recipeId, sortOrder }, add);
    },
    [add, recipeId, sortOrder],
  );
  return { choose, inputProps: { ref: inputRef, type: "file", accept: "image/*", hidden: true, onChange } as const };
}
