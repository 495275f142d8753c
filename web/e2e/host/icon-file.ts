// Reads a Windows icon file whose images are PNGs (8-bit RGBA, not
// interlaced, as the bundle's is) into plain pixels, for comparing with what a
// window shows.
import { readFileSync } from "node:fs";
import { inflateSync } from "node:zlib";

export type IconImage = { size: number; rgba: Uint8Array };

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function decodePng(png: Buffer): { width: number; height: number; rgba: Uint8Array } {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const [depth, colour, , , interlace] = png.subarray(24, 29);
  if (depth !== 8 || colour !== 6 || interlace !== 0) throw new Error(`unsupported PNG: depth ${depth}, colour ${colour}, interlace ${interlace}`);
  const data: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.toString("latin1", at + 4, at + 8) === "IDAT") data.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const rgba = new Uint8Array(stride * height);
  const at = (i: number) => (i >= 0 ? (rgba[i] ?? 0) : 0);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)] ?? -1;
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= 4 ? at(y * stride + x - 4) : 0;
      const up = at((y - 1) * stride + x);
      const upLeft = x >= 4 ? at((y - 1) * stride + x - 4) : 0;
      const predicted = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      if (predicted === undefined) throw new Error(`unknown PNG filter ${filter}`);
      rgba[y * stride + x] = ((line[x] ?? 0) + predicted) & 0xff;
    }
  }
  return { width, height, rgba };
}

/** Every image of the icon file, smallest first. */
export function readIconFile(path: string): IconImage[] {
  const file = readFileSync(path);
  const images: IconImage[] = [];
  for (let i = 0; i < file.readUInt16LE(4); i++) {
    const entry = 6 + 16 * i;
    const size = file[entry] || 256;
    const png = decodePng(file.subarray(file.readUInt32LE(entry + 12), file.readUInt32LE(entry + 12) + file.readUInt32LE(entry + 8)));
    if (png.width !== size || png.height !== size) throw new Error(`entry ${i} says ${size} pixels but holds ${png.width} x ${png.height}`);
    images.push({ size, rgba: png.rgba });
  }
  return images.sort((a, b) => a.size - b.size);
}

/** The images as an X window's _NET_WM_ICON holds them: per image its width, height and pixels as 0xAARRGGBB. */
export function netWmIcon(images: IconImage[]): number[] {
  const value: number[] = [];
  for (const { size, rgba } of images) {
    value.push(size, size);
    for (let i = 0; i < rgba.length; i += 4) {
      const [r = 0, g = 0, b = 0, a = 0] = rgba.subarray(i, i + 4);
      value.push(((a << 24) | (r << 16) | (g << 8) | b) >>> 0);
    }
  }
  return value;
}

/** The sizes a _NET_WM_ICON value holds, as "W x H" texts. */
export function iconSizes(value: number[]): string[] {
  const sizes: string[] = [];
  for (let at = 0; at + 2 <= value.length; ) {
    const [width = 0, height = 0] = value.slice(at, at + 2);
    sizes.push(`${width} x ${height}`);
    at += 2 + width * height;
  }
  return sizes;
}
