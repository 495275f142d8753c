// The owner of an installation's data, derived from one secret: the id the
// relay files changes under, the key that encrypts them, and the key that
// proves to the relay that a device may write for the owner.

import { hmac } from "@noble/hashes/hmac.js";
import { sha512 } from "@noble/hashes/sha2.js";
import { utf8ToBytes } from "@noble/hashes/utils.js";
import { entropyToMnemonic, mnemonicToEntropy } from "@scure/bip39";
import { wordlist } from "@scure/bip39/wordlists/english.js";
import { decodeBase64Url, encodeBase64Url } from "../core/base64url.ts";
import type { OwnerId } from "../core/id.ts";
import { Uint8Array as Bytes } from "../core/kinds.ts";
import { brand, length, type Mnemonic } from "../core/refinements.ts";
import type { InferType } from "../core/type.ts";
import type { RandomBytesDep } from "./deps.ts";

/** 32 random bytes from which everything about a new owner is derived. */
export const OwnerSecret = brand("OwnerSecret", length(32)(Bytes));
export type OwnerSecret = InferType<typeof OwnerSecret>;
/** The first 16 bytes of the owner id key; its base64url text is the `OwnerId`. */
export const OwnerIdBytes = brand("OwnerIdBytes", length(16)(Bytes));
export type OwnerIdBytes = InferType<typeof OwnerIdBytes>;
export const OwnerEncryptionKey = brand("OwnerEncryptionKey", length(32)(Bytes));
export type OwnerEncryptionKey = InferType<typeof OwnerEncryptionKey>;
export const OwnerWriteKey = brand("OwnerWriteKey", length(16)(Bytes));
export type OwnerWriteKey = InferType<typeof OwnerWriteKey>;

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

/** 16 to 32 bytes of entropy as 12 to 24 words; an owner secret gives 24. */
export const ownerSecretToMnemonic = (secret: Uint8Array): Mnemonic =>
  entropyToMnemonic(secret, wordlist) as Mnemonic;

/**
 * The entropy of a 12- to 24-word phrase. Throws "Invalid mnemonic" for a wrong
 * word count and the codec's own error for an unknown word or a bad checksum.
 */
export const mnemonicToOwnerSecret = (phrase: string): Uint8Array => mnemonicToEntropy(phrase, wordlist);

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

/** Any length of secret works, so the 16 bytes of a 12-word phrase give an owner too. */
export const deriveOwner = (secret: Uint8Array): DerivedOwner => ({
  id: ownerIdBytesToOwnerId(deriveSlip21Key(secret, ["Quenli", "OwnerIdBytes"]).slice(0, 16) as OwnerIdBytes),
  encryptionKey: deriveSlip21Key(secret, ["Quenli", "OwnerEncryptionKey"]) as OwnerEncryptionKey,
  writeKey: deriveSlip21Key(secret, ["Quenli", "OwnerWriteKey"]).slice(0, 16) as OwnerWriteKey,
});

export const createAppOwner = (secret: Uint8Array): AppOwner => ({
  type: "AppOwner",
  ...deriveOwner(secret),
  mnemonic: ownerSecretToMnemonic(secret),
});

export const ownerIdBytesToOwnerId = (bytes: OwnerIdBytes): OwnerId => encodeBase64Url(bytes) as OwnerId;
export const ownerIdToOwnerIdBytes = (id: OwnerId): OwnerIdBytes => decodeBase64Url(id) as OwnerIdBytes;
