// The shared vector file at the repository root, read by these tests and the relay's.

import { readFileSync } from "node:fs";

interface Vector<I, E> {
  readonly name: string;
  readonly input: I;
  readonly expected: E;
}

export interface SyncVectors {
  readonly timestampBytes: readonly Vector<{ millis: number; counter: number; nodeId: string }, string>[];
  readonly slip21: readonly Vector<{ secret: string; path: (string | number)[] }, string>[];
  readonly bip39: readonly Vector<{ entropy: string }, string>[];
  readonly owner: readonly Vector<
    { mnemonic: string },
    { secret: string; ownerIdBytes: string; ownerId: string; encryptionKey: string; writeKey: string }
  >[];
  readonly fingerprint: readonly Vector<{ timestamps: string[] }, string>[];
  readonly padme: readonly Vector<{ length: number }, number>[];
  readonly encryptedChange: readonly Vector<{ key: string; nonce: string; record: string }, string>[];
}

export const syncVectors: SyncVectors = JSON.parse(
  readFileSync(new URL("../../../vectors/sync-v1.json", import.meta.url), "utf8"),
);
