// The owner of an installation's data, derived from one secret: the id the
// relay files changes under, the key that encrypts them, and the key that
// proves to the relay that a device may write for the owner.

import { hmac } from "@noble/hashes/hmac.js";
import { sha512 } from "@noble/hashes/sha2.js";
import { utf8ToBytes } from "@noble/hashes/utils.js";
import { entropyToMnemonic, mnemonicToEntropy } from "@scure/bip39";
import { wordlist } from "@scure/bip39/wordlists/english.js";
import type { Branded } from "./brand.ts";
import type { RandomBytesDep } from "./deps.ts";

/** 32 random bytes for a new owner; a restored phrase may carry 16 to 32. */
export type OwnerSecret = Branded<Uint8Array, "OwnerSecret">;
/** A BIP-39 phrase of the English word list. */
export type Mnemonic = Branded<string, "Mnemonic">;
export type OwnerIdBytes = Branded<Uint8Array, "OwnerIdBytes">;
/** 22-character unpadded base64url text of the owner id bytes. */
export type OwnerId = Branded<string, "OwnerId">;
export type OwnerEncryptionKey = Branded<Uint8Array, "OwnerEncryptionKey">;
export type OwnerWriteKey = Branded<Uint8Array, "OwnerWriteKey">;

export interface DerivedOwner {
  readonly id: OwnerId;
  readonly encryptionKey: OwnerEncryptionKey;
  readonly writeKey: OwnerWriteKey;
}

export interface AppOwner extends DerivedOwner {
  readonly type: "AppOwner";
  /** Null for an owner handed in from outside without a phrase. */
  readonly mnemonic: Mnemonic | null;
}

export const ownerSecretLength = 32;

export const createOwnerSecret = (deps: RandomBytesDep): OwnerSecret =>
  deps.randomBytes.create(ownerSecretLength) as OwnerSecret;

export const ownerSecretToMnemonic = (secret: OwnerSecret): Mnemonic =>
  entropyToMnemonic(secret, wordlist) as Mnemonic;

/**
 * The entropy of a 12- to 24-word phrase. Throws "Invalid mnemonic" for a wrong
 * word count and the codec's own error for an unknown word or a bad checksum.
 */
export const mnemonicToOwnerSecret = (phrase: string): OwnerSecret =>
  mnemonicToEntropy(phrase, wordlist) as OwnerSecret;

const slip21Seed = utf8ToBytes("Symmetric key seed");

/** SLIP-0021 symmetric key derivation from the secret bytes themselves. */
export const deriveSlip21Key = (secret: Uint8Array, path: readonly (string | number)[]): Uint8Array => {
  let node = hmac(sha512, slip21Seed, secret);
  for (const label of path) {
    const labelBytes = utf8ToBytes(String(label));
    const message = new Uint8Array(1 + labelBytes.length);
    message.set(labelBytes, 1);
    node = hmac(sha512, node.subarray(0, 32), message);
  }
  return node.slice(32, 64);
};

export const deriveOwner = (secret: OwnerSecret): DerivedOwner => ({
  id: ownerIdFromBytes(deriveSlip21Key(secret, ["Quenli", "OwnerIdBytes"]).slice(0, 16) as OwnerIdBytes),
  encryptionKey: deriveSlip21Key(secret, ["Quenli", "OwnerEncryptionKey"]) as OwnerEncryptionKey,
  writeKey: deriveSlip21Key(secret, ["Quenli", "OwnerWriteKey"]).slice(0, 16) as OwnerWriteKey,
});

export const createAppOwner = (secret: OwnerSecret): AppOwner => ({
  type: "AppOwner",
  ...deriveOwner(secret),
  mnemonic: ownerSecretToMnemonic(secret),
});

const base64UrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

export const ownerIdFromBytes = (bytes: OwnerIdBytes): OwnerId => {
  let text = "";
  for (let i = 0; i < bytes.length; i += 3) {
    const chunk = (bytes[i]! << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
    const chars = Math.ceil(((Math.min(3, bytes.length - i)) * 8) / 6);
    for (let c = 0; c < chars; c++) text += base64UrlAlphabet[(chunk >> (18 - 6 * c)) & 63];
  }
  return text as OwnerId;
};
