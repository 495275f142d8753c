// The sizes and steps a stored picture is made with, as plain functions: how
// large it is drawn, and the first of a few encodings whose row the store takes.

import { encodedSize } from "../../../store/core/msgpack.ts";
import { maxMutationSize } from "../../../store/core/limits.ts";
import { err, ok, type Result } from "../../../store/core/index.ts";

export const MAX_IMAGE_DIMENSION = 1920;
export const JPEG_QUALITY = 0.82;
export const IMAGE_RECOMPRESS_THRESHOLD = 4_000_000;
export const FALLBACK_IMAGE_DIMENSION = 1280;
export const FALLBACK_JPEG_QUALITY = 0.65;

export type ResizeOptions = { readonly maxWidth?: number; readonly maxHeight?: number; readonly quality?: number };

/** One encoding to try: the largest width and height, and the JPEG quality. */
export type ImageStep = { readonly maxDimension: number; readonly quality: number };

// A detailed photo at the defaults can pass the write limit; each later step
// trades size for bytes until the row fits.
export const IMAGE_FIT_STEPS: readonly ImageStep[] = [
  { maxDimension: MAX_IMAGE_DIMENSION, quality: JPEG_QUALITY },
  { maxDimension: 1600, quality: 0.75 },
  { maxDimension: FALLBACK_IMAGE_DIMENSION, quality: FALLBACK_JPEG_QUALITY },
  { maxDimension: 1024, quality: 0.6 },
];

/** Width first, then height; never enlarged; the result may be fractional. */
export function fitImageSize(width: number, height: number, options: ResizeOptions = {}): { width: number; height: number } {
  const maxWidth = options.maxWidth ?? MAX_IMAGE_DIMENSION;
  const maxHeight = options.maxHeight ?? MAX_IMAGE_DIMENSION;
  let w = width;
  let h = height;
  if (w > maxWidth) {
    h = (h * maxWidth) / w;
    w = maxWidth;
  }
  if (h > maxHeight) {
    w = (w * maxHeight) / h;
    h = maxHeight;
  }
  return { width: w, height: h };
}

/** The pixel size of the canvas for a drawn size: its integer part, at least one pixel. */
export const canvasSize = (size: number): number => Math.max(1, Math.floor(size));

export type ImageRow = { readonly relation: string; readonly relationId: string; readonly image: string; readonly sortOrder: number };

/** The store's own test: a row's values within the write limit in their MessagePack encoding. */
export const imageRowFits = (row: ImageRow): boolean => encodedSize(row) <= maxMutationSize;

export type FittedImage = { readonly dataUrl: string; readonly step: ImageStep };
export type ImageTooLarge = { readonly type: "ImageTooLarge"; readonly smallest: number };

/** Encodes step by step until `fits` accepts; an encoding failure rejects. */
export async function fitImage(
  encode: (step: ImageStep) => Promise<string>,
  fits: (dataUrl: string) => boolean,
  steps: readonly ImageStep[] = IMAGE_FIT_STEPS,
): Promise<Result<FittedImage, ImageTooLarge>> {
  let smallest = Infinity;
  for (const step of steps) {
    const dataUrl = await encode(step);
    if (fits(dataUrl)) return ok({ dataUrl, step });
    smallest = Math.min(smallest, dataUrl.length);
  }
  return err({ type: "ImageTooLarge", smallest });
}
