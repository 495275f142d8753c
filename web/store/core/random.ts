// Cryptographic random bytes, the source of ids, nonces and owner secrets.

export interface RandomBytes {
  readonly create: (count: number) => Uint8Array;
}

// One getRandomValues call may fill at most this many bytes.
const maxChunk = 65_536;

export const createRandomBytes = (): RandomBytes => ({
  create: (count) => {
    const bytes = new Uint8Array(count);
    for (let offset = 0; offset < count; offset += maxChunk) {
      crypto.getRandomValues(bytes.subarray(offset, Math.min(offset + maxChunk, count)));
    }
    return bytes;
  },
});
