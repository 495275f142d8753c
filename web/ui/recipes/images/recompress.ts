// Rewriting stored pictures whose text is over the threshold, one at a time:
// only the ids are listed at first, so the page holds one large picture at once.

import type { Result } from "../../../store/core/index.ts";
import type { AppStore } from "../../../model/store-setup.ts";
import { imageByIdQuery, oversizedImagesQuery } from "./images-store.ts";
import { resizeImageSourceToFit } from "./resize.ts";
import type { FittedImage, ImageTooLarge } from "./size.ts";

export type RecompressResult = { readonly total: number; readonly recompressed: number; readonly failed: number };

export type RecompressDeps = {
  readonly store: AppStore;
  /** Downscales a stored picture through the fitting steps. */
  readonly shrink?: (source: string, fits: (dataUrl: string) => boolean) => Promise<Result<FittedImage, ImageTooLarge>>;
};

export async function recompressLargeImages(
  onProgress: ((done: number, total: number) => void) | undefined,
  { store, shrink = resizeImageSourceToFit }: RecompressDeps,
): Promise<RecompressResult> {
  const oversized = await store.loadQuery(oversizedImagesQuery(store));
  const total = oversized.length;
  let recompressed = 0;
  let failed = 0;
  for (const [position, { id }] of oversized.entries()) {
    try {
      const [row] = await store.loadQuery(imageByIdQuery(store, id));
      if (row === undefined) throw new Error("The picture is gone");
      const fits = (image: string) => store.update("images", { id, image }, { onlyValidate: true }).ok;
      const fitted = await shrink(row.image, fits);
      if (fitted.ok && store.update("images", { id, image: fitted.value.dataUrl }).ok) recompressed++;
      else failed++;
    } catch (error) {
      console.warn("Recompressing a picture failed:", error);
      failed++;
    }
    onProgress?.(position + 1, total);
  }
  return { total, recompressed, failed };
}
