// Authenticated encryption of changes and the padding that hides their size.

import { xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import { err, ok, type Result } from "../core/result.ts";
import type { RandomBytesDep } from "./deps.ts";

/** Any 32-byte key of the symmetric cipher. */
export type EncryptionKey = Uint8Array;

export interface SymmetricCryptoDecryptError {
  readonly type: "SymmetricCryptoDecryptError";
  readonly error: unknown;
}

export interface SymmetricCrypto {
  readonly nonceLength: 24;
  /** A fresh random nonce per call; the ciphertext ends with the 16-byte tag. */
  readonly encrypt: (
    plaintext: Uint8Array,
    key: EncryptionKey,
  ) => { readonly nonce: Uint8Array; readonly ciphertext: Uint8Array };
  readonly decrypt: (
    ciphertext: Uint8Array,
    key: EncryptionKey,
    nonce: Uint8Array,
  ) => Result<Uint8Array, SymmetricCryptoDecryptError>;
}

/** XChaCha20-Poly1305 without associated data. */
export const createSymmetricCrypto = (deps: RandomBytesDep): SymmetricCrypto => {
  const nonceLength = 24;
  return {
    nonceLength,
    encrypt: (plaintext, key) => {
      const nonce = deps.randomBytes.create(nonceLength);
      return { nonce, ciphertext: xchacha20poly1305(key, nonce).encrypt(plaintext) };
    },
    decrypt: (ciphertext, key, nonce) => {
      try {
        return ok(xchacha20poly1305(key, nonce).decrypt(ciphertext));
      } catch (error) {
        return err({ type: "SymmetricCryptoDecryptError", error });
      }
    },
  };
};

// Number of bits needed to write a non-negative safe integer (0 for 0).
const bitLength = (n: number): number =>
  n >= 2 ** 32 ? 32 + bitLength(Math.floor(n / 2 ** 32)) : 32 - Math.clz32(n);

/**
 * PADME: rounds a length up so that at most about log2(log2 L) low bits vary,
 * leaking little about the exact size while wasting at most ~12 %.
 */
export const padmeLength = (length: number): number => {
  if (!Number.isSafeInteger(length)) throw new Error(`Invalid length to pad: ${length}`);
  if (length <= 0) return 0;
  const e = bitLength(length) - 1;
  const s = bitLength(e);
  const k = Math.max(0, e - s);
  const step = 2 ** k;
  // Division by a power of two is exact, so this stays integral for any safe length.
  return Math.ceil(length / step) * step;
};

export const padmePadding = (length: number): Uint8Array =>
  new Uint8Array(padmeLength(length) - Math.max(0, length));
