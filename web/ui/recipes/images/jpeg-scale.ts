// A JPEG's pixel size read from its header, and the eighths of it the decoder
// may decode straight to: a JPEG decodes at 1/8 to 8/8 of its size for a
// fraction of the work of a full decode.

import { fitImageSize, type ResizeOptions } from "./size.ts";

/** How much of a file is searched for the frame header (camera files put a thumbnail before it). */
export const JPEG_HEADER_BYTES = 256 * 1024;

// Start-of-frame markers: 0xC0 to 0xCF but for the table (C4, CC) and extension (C8) markers.
const isFrameMarker = (marker: number): boolean => marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
// Markers without a length: TEM and the restart markers.
const standsAlone = (marker: number): boolean => marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7);

/** The width and height in the frame header, as stored (before any orientation tag); null when none is found. */
export function jpegSize(bytes: Uint8Array): { readonly width: number; readonly height: number } | null {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let i = 2;
  while (i + 3 < bytes.length) {
    if (bytes[i] !== 0xff) return null;
    // Any number of fill bytes may come before a marker.
    while (bytes[i + 1] === 0xff) i++;
    const marker = bytes[i + 1]!;
    if (standsAlone(marker)) {
      i += 2;
      continue;
    }
    // The image data, or its end, before a frame header: not a file to trust.
    if (marker === 0xda || marker === 0xd9) return null;
    const length = (bytes[i + 2]! << 8) | bytes[i + 3]!;
    if (isFrameMarker(marker)) {
      if (i + 8 >= bytes.length) return null;
      const height = (bytes[i + 5]! << 8) | bytes[i + 6]!;
      const width = (bytes[i + 7]! << 8) | bytes[i + 8]!;
      return width > 0 && height > 0 ? { width, height } : null;
    }
    if (length < 2) return null;
    i += 2 + length;
  }
  return null;
}

/**
 * How much larger than the fitted size a reduced decode is made: the canvas's
 * smoothing then keeps about the detail it keeps from the full picture (a
 * decode right at the fitted size comes out visibly softer, and encodes a
 * sixth smaller).
 */
export const JPEG_DECODE_HEADROOM = 1.25;

/**
 * The fewest eighths of the stored size that cover the fitted size with the
 * headroom, in whichever way the picture turns upright (the orientation tag is
 * not read); 8 when nothing smaller does.
 */
export function jpegEighths(width: number, height: number, options: ResizeOptions): number {
  const upright = fitImageSize(width, height, options);
  const turned = fitImageSize(height, width, options);
  const share = Math.max(upright.width / width, upright.height / height, turned.width / height, turned.height / width);
  return Math.min(8, Math.ceil(share * JPEG_DECODE_HEADROOM * 8));
}
