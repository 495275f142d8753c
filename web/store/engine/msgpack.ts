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

/** The length of the encoding, without copying it out of the encoder's buffer. */
export const encodedSize = (value: unknown): number => encoder.encodeSharedRef(value).length;
