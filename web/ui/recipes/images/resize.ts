// Downscaling in the page: decode once, draw onto an unpainted canvas (so
// transparent areas come out black), re-encode as JPEG. Every picture is
// re-encoded, which also drops camera metadata and location.

import type { Result } from "../../../store/core/index.ts";
import {
  canvasSize,
  fitImage,
  fitImageSize,
  IMAGE_FIT_STEPS,
  JPEG_QUALITY,
  type FittedImage,
  type ImageStep,
  type ImageTooLarge,
  type ResizeOptions,
} from "./size.ts";

export const readFileFailedMessage = "Failed to read file";
export const loadImageFailedMessage = "Failed to load image";
export const canvasContextFailedMessage = "Failed to get canvas context";

type Decoded = {
  readonly source: CanvasImageSource;
  readonly width: number;
  readonly height: number;
  readonly close: () => void;
};

// Types the bitmap decoder refuses (SVG among them) still load in an image element.
async function decodeWithElement(blob: Blob): Promise<Decoded> {
  const url = URL.createObjectURL(blob);
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch {
    URL.revokeObjectURL(url);
    throw new Error(loadImageFailedMessage);
  }
  if (image.naturalWidth === 0 || image.naturalHeight === 0) {
    URL.revokeObjectURL(url);
    throw new Error(loadImageFailedMessage);
  }
  return { source: image, width: image.naturalWidth, height: image.naturalHeight, close: () => URL.revokeObjectURL(url) };
}

// The bitmap decoder turns a photo upright by its orientation tag by default.
async function decode(blob: Blob): Promise<Decoded> {
  try {
    const bitmap = await createImageBitmap(blob);
    return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
  } catch {
    return decodeWithElement(blob);
  }
}

const blobToDataUrl = (blob: Blob): Promise<string> =>
  new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(new Error(readFileFailedMessage));
    reader.readAsDataURL(blob);
  });

async function encode(decoded: Decoded, options: ResizeOptions): Promise<string> {
  const size = fitImageSize(decoded.width, decoded.height, options);
  const canvas = new OffscreenCanvas(canvasSize(size.width), canvasSize(size.height));
  const context = canvas.getContext("2d");
  if (context === null) throw new Error(canvasContextFailedMessage);
  context.imageSmoothingQuality = "high";
  // JPEG has no transparency: unpainted pixels would encode as black, so a
  // transparent picture stands on white, the colour of the card it shows on.
  context.fillStyle = "#fff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(decoded.source, 0, 0, size.width, size.height);
  const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: options.quality ?? JPEG_QUALITY });
  return blobToDataUrl(blob);
}

const stepOptions = (step: ImageStep): ResizeOptions => ({ maxWidth: step.maxDimension, maxHeight: step.maxDimension, quality: step.quality });

async function readBlob(file: Blob): Promise<Blob> {
  try {
    return new Blob([await file.arrayBuffer()], { type: file.type });
  } catch {
    throw new Error(readFileFailedMessage);
  }
}

async function sourceBlob(source: string): Promise<Blob> {
  try {
    const response = await fetch(source);
    if (!response.ok) throw new Error(response.statusText);
    return await response.blob();
  } catch {
    throw new Error(loadImageFailedMessage);
  }
}

async function withDecoded<T>(blob: Blob, use: (decoded: Decoded) => Promise<T>): Promise<T> {
  const decoded = await decode(blob);
  try {
    return await use(decoded);
  } finally {
    decoded.close();
  }
}

/** The file as a JPEG data URL at most `maxWidth` × `maxHeight` (1920 by default). */
export async function resizeImageFile(file: Blob, options: ResizeOptions = {}): Promise<string> {
  return withDecoded(await readBlob(file), (decoded) => encode(decoded, options));
}

/** The picture at an address (every caller passes a data URL) as a JPEG data URL. */
export async function resizeImageSource(source: string, options: ResizeOptions = {}): Promise<string> {
  return withDecoded(await sourceBlob(source), (decoded) => encode(decoded, options));
}

type Fits = (dataUrl: string) => boolean;
type FitResult = Promise<Result<FittedImage, ImageTooLarge>>;

/** Decodes once and re-encodes through the steps until `fits` accepts the data URL. */
export async function resizeImageFileToFit(file: Blob, fits: Fits, steps: readonly ImageStep[] = IMAGE_FIT_STEPS): FitResult {
  return withDecoded(await readBlob(file), (decoded) => fitImage((step) => encode(decoded, stepOptions(step)), fits, steps));
}

export async function resizeImageSourceToFit(source: string, fits: Fits, steps: readonly ImageStep[] = IMAGE_FIT_STEPS): FitResult {
  return withDecoded(await sourceBlob(source), (decoded) => fitImage((step) => encode(decoded, stepOptions(step)), fits, steps));
}

