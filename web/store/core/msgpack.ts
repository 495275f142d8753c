// The one MessagePack codec of the store and of the relay messages. Peers decode
// what we write, so the form is fixed: integers in the smallest integer form of up
// to 32 bits, every other number (larger integers included) as a 64-bit float,
// maps sized by their key count, byte arrays as bin, and no extension types.

import { DecodeError, Decoder, Encoder, type ExtensionCodecType } from "@msgpack/msgpack";

const noExtensions: ExtensionCodecType<undefined> = {
  // Returning null makes the encoder fall back to the plain forms (maps, arrays, bin).
  tryToEncode: () => null,
  decode: (_data, extensionType) => {
    throw new DecodeError(`MessagePack extension type ${extensionType} is not supported`);
  },
};

// With `useBigInt64` the encoder writes integers beyond 32 bits as 64-bit floats,
// which is what peers expect. Store values never hold bigints.
const encoder = new Encoder({ extensionCodec: noExtensions, useBigInt64: true });
const decoder = new Decoder({ extensionCodec: noExtensions, useBigInt64: false });

/** A fresh copy of the encoding; throws on values MessagePack cannot carry (a fault of the caller). */
export const encodeMsgpack = (value: unknown): Uint8Array => encoder.encode(value);

/** Throws a DecodeError or RangeError on malformed bytes. */
export const decodeMsgpack = (bytes: Uint8Array): unknown => decoder.decode(bytes);

// The size check runs for every row written, image rows of more than half a
// megabyte included, so the length is counted rather than encoded. It follows the
// encoder's forms above; a property test holds the two together.

const textEncoder = new TextEncoder();
// A UTF-16 unit takes at most 3 bytes, so a piece of this many units always fits.
const pieceUnits = 16_384;
const scratch = new Uint8Array(pieceUnits * 3);

const utf8Length = (text: string): number => {
  if (text.length > 32) {
    // The platform encoder is far faster on long texts; it counts piece by piece.
    let length = 0;
    for (let start = 0; start < text.length; ) {
      let end = Math.min(start + pieceUnits, text.length);
      // Never split a surrogate pair between pieces.
      if (end < text.length && (text.charCodeAt(end - 1) & 0xfc00) === 0xd800) end--;
      length += textEncoder.encodeInto(text.substring(start, end), scratch).written;
      start = end;
    }
    return length;
  }
  let length = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) length += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      // A surrogate pair: two units, four bytes.
      length += 2;
      i++;
    } else length += 2; // Three bytes; a lone surrogate is written as U+FFFD.
  }
  return length;
};

const headerSize = (count: number, fix: number): number => (count < fix ? 1 : count < 0x10000 ? 3 : 5);

const numberSize = (value: number): number => {
  if (!globalThis.Number.isSafeInteger(value)) return 9;
  if (value >= 0) return value < 0x80 ? 1 : value < 0x100 ? 2 : value < 0x10000 ? 3 : value < 0x100000000 ? 5 : 9;
  return value >= -0x20 ? 1 : value >= -0x80 ? 2 : value >= -0x8000 ? 3 : value >= -0x80000000 ? 5 : 9;
};

/** The length of the encoding; throws where encoding would. */
export const encodedSize = (value: unknown): number => {
  switch (typeof value) {
    case "undefined":
    case "boolean":
      return 1;
    case "number":
      return numberSize(value);
    case "bigint":
      return 9;
    case "string": {
      const length = utf8Length(value);
      return length + (length < 32 ? 1 : length < 0x100 ? 2 : length < 0x10000 ? 3 : 5);
    }
    case "object": {
      if (value === null) return 1;
      if (ArrayBuffer.isView(value)) {
        const length = value.byteLength;
        return length + (length < 0x100 ? 2 : length < 0x10000 ? 3 : 5);
      }
      if (Array.isArray(value)) {
        let size = headerSize(value.length, 16);
        for (const element of value) size += encodedSize(element);
        return size;
      }
      const keys = Object.keys(value);
      let size = headerSize(keys.length, 16);
      for (const key of keys) size += encodedSize(key) + encodedSize((value as Record<string, unknown>)[key]);
      return size;
    }
    default:
      // Functions and symbols: the encoder refuses them, and so does this.
      return encoder.encodeSharedRef(value).length;
  }
};
