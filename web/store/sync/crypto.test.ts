import { bytesToHex, concatBytes, hexToBytes } from "@noble/hashes/utils.js";
import { describe, expect, test } from "vitest";
import { getOrThrow } from "../core/result.ts";
import { createSymmetricCrypto, padmeLength, padmePadding } from "./crypto.ts";
import { syncVectors } from "./vectors.fixture.ts";

// Hands out the given nonces in turn, so ciphertexts can be compared with the vectors.
const fixedNonces = (...nonces: Uint8Array[]) => ({
  randomBytes: {
    create: (n: number) => {
      const next = nonces.shift();
      if (!next || next.length !== n) throw new Error(`unexpected request for ${n} random bytes`);
      return next;
    },
  },
});

const realRandom = { randomBytes: { create: (n: number) => crypto.getRandomValues(new Uint8Array(n)) } };

describe("PADME", () => {
  test.each(syncVectors.padme)("$name", ({ input, expected }) => {
    expect(padmeLength(input.length)).toBe(expected);
    if (input.length <= 1 << 20) {
      const padding = padmePadding(input.length);
      expect(padding.length).toBe(expected - input.length);
      expect(padding.every((b) => b === 0)).toBe(true);
    }
  });

  test.each([
    { rule: "negative lengths pad to 0", length: -3, padded: 0 },
    { rule: "the largest safe integer still rounds exactly", length: Number.MAX_SAFE_INTEGER, padded: 2 ** 53 },
  ])("$rule", ({ length, padded }) => {
    expect(padmeLength(length)).toBe(padded);
  });

  test("a length that is no integer is a program fault", () => {
    expect(() => padmeLength(10.5)).toThrow(/Invalid length/);
  });

  test("padding never costs more than about 12 % and is idempotent", () => {
    for (let length = 1; length < 70_000; length += 37) {
      const padded = padmeLength(length);
      expect(padded).toBeGreaterThanOrEqual(length);
      expect(padded / length).toBeLessThan(1.125);
      expect(padmeLength(padded)).toBe(padded);
    }
  });
});

describe("XChaCha20-Poly1305", () => {
  test.each(syncVectors.encryptedChange)("$name", ({ input, expected }) => {
    const record = hexToBytes(input.record);
    const key = hexToBytes(input.key);
    const nonce = hexToBytes(input.nonce);
    const sealed = createSymmetricCrypto(fixedNonces(nonce)).encrypt(concatBytes(record, padmePadding(record.length)), key);
    expect(bytesToHex(sealed.nonce)).toBe(input.nonce);
    expect(bytesToHex(sealed.ciphertext)).toBe(expected);

    const opened = getOrThrow(createSymmetricCrypto(realRandom).decrypt(hexToBytes(expected), key, nonce));
    expect(opened.subarray(0, record.length)).toEqual(record);
    expect(opened.length).toBe(padmeLength(record.length));
  });

  const vector = syncVectors.encryptedChange[0]!;
  const key = hexToBytes(vector.input.key);
  const nonce = hexToBytes(vector.input.nonce);
  const ciphertext = hexToBytes(vector.expected);
  const flip = (bytes: Uint8Array, index: number) => {
    const copy = bytes.slice();
    copy[index]! ^= 1;
    return copy;
  };
  const otherKey = key.slice();
  otherKey[31]! ^= 0x80;

  test.each([
    { rule: "one bit flipped in the nonce", c: ciphertext, k: key, n: flip(nonce, 0) },
    { rule: "one bit flipped in the last nonce byte", c: ciphertext, k: key, n: flip(nonce, 23) },
    { rule: "one bit flipped in the ciphertext", c: flip(ciphertext, 5), k: key, n: nonce },
    { rule: "one bit flipped in the tag", c: flip(ciphertext, ciphertext.length - 1), k: key, n: nonce },
    { rule: "a different key", c: ciphertext, k: otherKey, n: nonce },
    { rule: "the tag cut off", c: ciphertext.subarray(0, ciphertext.length - 16), k: key, n: nonce },
    { rule: "fewer bytes than a tag", c: ciphertext.subarray(0, 10), k: key, n: nonce },
    { rule: "a nonce of the wrong length", c: ciphertext, k: key, n: nonce.subarray(0, 12) },
  ])("decryption fails with $rule", ({ c, k, n }) => {
    const result = createSymmetricCrypto(realRandom).decrypt(c, k, n);
    expect(result.ok).toBe(false);
    if (!result.ok) {
      expect(result.error.type).toBe("SymmetricCryptoDecryptError");
      expect(result.error.error).toBeInstanceOf(Error);
    }
  });

  test("the same plaintext encrypted twice gives different bytes", () => {
    const symmetric = createSymmetricCrypto(realRandom);
    const plaintext = new Uint8Array(64);
    const a = symmetric.encrypt(plaintext, key);
    const b = symmetric.encrypt(plaintext, key);
    expect(a.nonce).toHaveLength(symmetric.nonceLength);
    expect(a.ciphertext).toHaveLength(64 + 16);
    expect(a.nonce).not.toEqual(b.nonce);
    expect(a.ciphertext).not.toEqual(b.ciphertext);
    expect(getOrThrow(symmetric.decrypt(b.ciphertext, key, b.nonce))).toEqual(plaintext);
  });
});
