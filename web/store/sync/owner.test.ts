import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import { describe, expect, test } from "vitest";
import { OwnerId } from "../core/id.ts";
import {
  createAppOwner,
  createOwnerSecret,
  deriveOwner,
  deriveSlip21Key,
  mnemonicToOwnerSecret,
  ownerIdBytesToOwnerId,
  OwnerEncryptionKey,
  OwnerSecret,
  OwnerWriteKey,
  ownerSecretToMnemonic,
  type OwnerIdBytes,
} from "./owner.ts";
import { syncVectors } from "./vectors.fixture.ts";

const secret = hexToBytes;

describe("SLIP-0021", () => {
  test.each(syncVectors.slip21)("$name", ({ input, expected }) => {
    expect(bytesToHex(deriveSlip21Key(hexToBytes(input.secret), input.path))).toBe(expected);
  });

  test("labels are separate steps, not one joined label", () => {
    const s = hexToBytes("42".repeat(32));
    expect(deriveSlip21Key(s, ["Quenli", "OwnerIdBytes"])).not.toEqual(deriveSlip21Key(s, ["QuenliOwnerIdBytes"]));
  });
});

describe("BIP-39 phrase", () => {
  test.each(syncVectors.bip39)("$name", ({ input, expected }) => {
    expect(mnemonicToOwnerSecret(expected)).toEqual(hexToBytes(input.entropy));
    expect(ownerSecretToMnemonic(secret(input.entropy))).toBe(expected);
  });

  const valid = syncVectors.bip39.find((v) => v.input.entropy === "00".repeat(16))!.expected;
  test.each([
    { rule: "11 words", phrase: valid.split(" ").slice(1).join(" "), error: "Invalid mnemonic" },
    { rule: "13 words", phrase: `${valid} about`, error: "Invalid mnemonic" },
    { rule: "empty text", phrase: "", error: "Invalid mnemonic" },
    { rule: "bad checksum", phrase: valid.replace(/about$/, "abandon"), error: "Invalid checksum" },
    { rule: "unknown word", phrase: valid.replace(/^abandon/, "abandonx"), error: "Unknown word" },
    { rule: "word in upper case", phrase: valid.replace(/^abandon/, "ABANDON"), error: "Unknown word" },
    { rule: "two blanks between words", phrase: valid.replace(" ", "  "), error: "Invalid mnemonic" },
    { rule: "leading blank", phrase: ` ${valid}`, error: "Invalid mnemonic" },
    { rule: "an empty word in place of the last", phrase: valid.replace(/about$/, ""), error: "Unknown word" },
  ])("refuses a phrase with $rule", ({ phrase, error }) => {
    expect(() => mnemonicToOwnerSecret(phrase)).toThrow(error);
  });

  test("decoding brings the phrase to NFKD first", () => {
    // A full-width letter normalises to its ASCII form under NFKD.
    const phrase = syncVectors.bip39[0]!.expected.replace(/^a/, "\uFF41");
    expect(mnemonicToOwnerSecret(phrase)).toEqual(new Uint8Array(16));
  });
});

describe("owner derivation", () => {
  test.each(syncVectors.owner)("$name restores its owner", ({ input, expected }) => {
    const restored = mnemonicToOwnerSecret(input.mnemonic);
    expect(bytesToHex(restored)).toBe(expected.secret);
    const owner = createAppOwner(restored);
    expect(owner).toEqual({
      type: "AppOwner",
      id: expected.ownerId,
      encryptionKey: hexToBytes(expected.encryptionKey),
      writeKey: hexToBytes(expected.writeKey),
      mnemonic: input.mnemonic,
    });
    expect(ownerIdBytesToOwnerId(hexToBytes(expected.ownerIdBytes) as OwnerIdBytes)).toBe(expected.ownerId);
  });

  test("a new owner comes from 32 random bytes and shows them as 24 words", () => {
    const requested: number[] = [];
    const randomBytes = {
      create: (n: number) => {
        requested.push(n);
        return Uint8Array.from({ length: n }, (_, i) => i);
      },
    };
    const s = createOwnerSecret({ randomBytes });
    expect(requested).toEqual([32]);
    expect(OwnerSecret.is(s)).toBe(true);
    const owner = createAppOwner(s);
    expect(owner.mnemonic?.split(" ")).toHaveLength(24);
    expect(mnemonicToOwnerSecret(owner.mnemonic!)).toEqual(s);
    expect(OwnerId.is(owner.id)).toBe(true);
    expect(OwnerEncryptionKey.is(owner.encryptionKey)).toBe(true);
    expect(OwnerWriteKey.is(owner.writeKey)).toBe(true);
  });

  test("the same secret always gives the same owner; another secret another one", () => {
    const a = secret("07".repeat(32));
    expect(createAppOwner(a)).toEqual(createAppOwner(secret("07".repeat(32))));
    const b = secret("07".repeat(31) + "06");
    expect(deriveOwner(b).id).not.toBe(deriveOwner(a).id);
    expect(deriveOwner(b).encryptionKey).not.toEqual(deriveOwner(a).encryptionKey);
  });
});
