import { expect, test } from "vitest";
import { JPEG_DECODE_HEADROOM, jpegEighths, jpegSize } from "./jpeg-scale.ts";
import { fitImageSize } from "./size.ts";

const segment = (marker: number, body: number[]) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
// A start-of-frame segment: precision, height, width, one component.
const frame = (marker: number, width: number, height: number) => segment(marker, [8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0]);
const file = (...parts: number[][]) => Uint8Array.from([0xff, 0xd8, ...parts.flat()]);

test.each([
  ["a baseline frame after an Exif segment and tables", file(segment(0xe1, Array(300).fill(7)), segment(0xdb, Array(65).fill(1)), segment(0xc4, [0, 1]), frame(0xc0, 4000, 3000)), { width: 4000, height: 3000 }],
  ["a progressive frame, after fill bytes", file(segment(0xe0, [0x4a, 0x46]), [0xff, 0xff], frame(0xc2, 1200, 1600)), { width: 1200, height: 1600 }],
  ["a table-only marker is not taken for a frame", file(segment(0xc4, Array(8).fill(0x0f)), segment(0xcc, [1, 2]), frame(0xc1, 640, 480)), { width: 640, height: 480 }],
  ["image data before any frame", file(segment(0xda, [1, 2, 3]), frame(0xc0, 10, 10)), null],
  ["a header cut short", file(segment(0xe1, Array(40).fill(0))).slice(0, 20), null],
  ["a PNG", Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), null],
  ["a zero width", file(frame(0xc0, 0, 3000)), null],
])("%s", (_, bytes, size) => {
  expect(jpegSize(bytes)).toEqual(size);
});

test.each([
  // width, height, limits
  [4000, 3000, 1920],
  [3000, 4000, 1920],
  [4000, 3000, 1600],
  [6000, 1000, 1024],
  [1000, 800, 1920],
  [1920, 1080, 1920],
  [2100, 2100, 1920],
])("%i × %i under %i: the eighths decoded cover the fitted size with its headroom either way up, and one eighth fewer would not", (width, height, limit) => {
  const options = { maxWidth: limit, maxHeight: limit };
  const eighths = jpegEighths(width, height, options);
  const decoded = (n: number) => ({ width: Math.ceil((width * n) / 8), height: Math.ceil((height * n) / 8) });
  const covers = (n: number) => {
    const { width: w, height: h } = decoded(n);
    const upright = fitImageSize(width, height, options);
    const turned = fitImageSize(height, width, options);
    // With the headroom, but never past the stored size itself.
    const needW = Math.min(width, Math.max(upright.width, turned.height) * JPEG_DECODE_HEADROOM);
    const needH = Math.min(height, Math.max(upright.height, turned.width) * JPEG_DECODE_HEADROOM);
    return w >= needW && h >= needH;
  };
  expect(eighths).toBeGreaterThanOrEqual(1);
  expect(eighths).toBeLessThanOrEqual(8);
  expect(covers(eighths)).toBe(true);
  if (eighths > 1) expect(covers(eighths - 1)).toBe(false);
});
