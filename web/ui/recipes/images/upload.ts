// The upload flow of the tile and the dialog: a chosen file downscaled through
// the fitting steps and stored, or the one upload notice.

import type { PickedFile } from "./pick.ts";
import { resizeImageFileToFit } from "./resize.ts";
import { imageRowFits } from "./size.ts";
import { toast } from "../../foundation/toast.tsx";
import type { NewImage } from "./images-store.ts";

export const uploadFailedMessage = "Failed to upload image. The file may be too large or in an unsupported format.";

/** A picked file as a browser file named "image", typed JPEG when its type is unknown. */
export const pickedAsFile = (picked: PickedFile): File =>
  new File([picked.file], "image", { type: picked.type === "" ? "image/jpeg" : picked.type });

export type AddImage = (image: NewImage) => unknown;

/** Stores the picture; any failure on the way ends in the notice. Resolves whether it was stored. */
export async function uploadRecipeImage(
  chosen: File | PickedFile,
  target: { readonly recipeId: string; readonly sortOrder: number },
  add: AddImage,
): Promise<boolean> {
  try {
    const file = chosen instanceof Blob ? chosen : pickedAsFile(chosen);
    const fits = (image: string) => imageRowFits({ relation: "recipes", relationId: target.recipeId, image, sortOrder: target.sortOrder });
    const fitted = await resizeImageFileToFit(file, fits);
    if (!fitted.ok) throw new Error(`The picture stays over the write limit (${fitted.error.smallest} characters at the smallest step)`);
    add({ relationId: target.recipeId, image: fitted.value.dataUrl, sortOrder: target.sortOrder });
    return true;
  } catch (error) {
    console.warn("Image upload failed:", error);
    toast.error(uploadFailedMessage);
    return false;
  }
}
