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
import { JPEG_HEADER_BYTES, jpegEighths, jpegSize } from "./jpeg-scale.ts";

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

/**
 * A JPEG larger than the largest size asked for, decoded straight to the fewest
 * eighths of its size that cover it with some to spare (`jpegEighths`), from
 * which every step is drawn; null where that does not apply (not
 * a JPEG, no frame header found, no decoder for it, or not larger). The decoded
 * frame carries the orientation tag's turn, which drawing it applies.
 */
async function decodeJpegReduced(blob: Blob, largest: ResizeOptions): Promise<Decoded | null> {
  if (blob.type !== "image/jpeg" || typeof ImageDecoder === "undefined") return null;
  const size = jpegSize(new Uint8Array(await blob.slice(0, JPEG_HEADER_BYTES).arrayBuffer()));
  if (size === null) return null;
  const eighths = jpegEighths(size.width, size.height, largest);
  if (eighths === 8) return null;
  const decoder = new ImageDecoder({
    data: blob.stream(),
    type: "image/jpeg",
    desiredWidth: Math.ceil((size.width * eighths) / 8),
    desiredHeight: Math.ceil((size.height * eighths) / 8),
  });
  try {
    const { image } = await decoder.decode();
    return { source: image, width: image.displayWidth, height: image.displayHeight, close: () => image.close() };
  } finally {
    decoder.close();
  }
}

// The bitmap decoder turns a photo upright by its orientation tag by default.
async function decode(blob: Blob, largest: ResizeOptions | null = null): Promise<Decoded> {
  if (largest !== null) {
    const reduced = await decodeJpegReduced(blob, largest).catch(() => null);
    if (reduced !== null) return reduced;
  }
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

/** The size of the steps' largest picture; null for no steps. */
function largestStep(steps: readonly ImageStep[]): ResizeOptions | null {
  if (steps.length === 0) return null;
  const largest = Math.max(...steps.map((step) => step.maxDimension));
  return { maxWidth: largest, maxHeight: largest };
}

const stepOptions = (step: ImageStep): ResizeOptions => ({ maxWidth: step.maxDimension, maxHeight: step.maxDimension, quality: step.quality });

// Decoded straight from the file, without reading it into memory first; a file
// that cannot be read (gone, or changed since it was chosen) says so, rather
// than passing for a picture that does not decode.
async function decodeFile(file: Blob, largest: ResizeOptions | null): Promise<Decoded> {
  try {
    return await decode(file, largest);
  } catch (error) {
    const readable = await file.slice(0, 1).arrayBuffer().then(
      () => true,
      () => false,
    );
    throw readable ? error : new Error(readFileFailedMessage);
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

async function withDecoded<T>(decoding: Promise<Decoded>, use: (decoded: Decoded) => Promise<T>): Promise<T> {
  const decoded = await decoding;
  try {
    return await use(decoded);
  } finally {
    decoded.close();
  }
}

/** The file as a JPEG data URL at most `maxWidth` × `maxHeight` (1920 by default). */
export async function resizeImageFile(file: Blob, options: ResizeOptions = {}): Promise<string> {
  return withDecoded(decodeFile(file, options), (decoded) => encode(decoded, options));
}

/** The picture at an address (every caller passes a data URL) as a JPEG data URL. */
export async function resizeImageSource(source: string, options: ResizeOptions = {}): Promise<string> {
  return withDecoded(
    sourceBlob(source).then((blob) => decode(blob, options)),
    (decoded) => encode(decoded, options),
  );
}

type Fits = (dataUrl: string) => boolean;
type FitResult = Promise<Result<FittedImage, ImageTooLarge>>;

/** Decodes once and re-encodes through the steps until `fits` accepts the data URL. */
export async function resizeImageFileToFit(file: Blob, fits: Fits, steps: readonly ImageStep[] = IMAGE_FIT_STEPS): FitResult {
  return withDecoded(decodeFile(file, largestStep(steps)), (decoded) => fitImage((step) => encode(decoded, stepOptions(step)), fits, steps));
}

export async function resizeImageSourceToFit(source: string, fits: Fits, steps: readonly ImageStep[] = IMAGE_FIT_STEPS): FitResult {
  return withDecoded(
    sourceBlob(source).then((blob) => decode(blob, largestStep(steps))),
    (decoded) => fitImage((step) => encode(decoded, stepOptions(step)), fits, steps),
  );
}
