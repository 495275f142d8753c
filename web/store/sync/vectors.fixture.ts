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
  readonly varint: readonly Vector<
    { bytes: string },
    { value: number | null; length: number | null; error: string | null; canonical: boolean }
  >[];
  readonly timestampsBlock: readonly Vector<
    { timestamps: { millis: number; counter: number; nodeId: string }[]; infinite: boolean },
    string
  >[];
  readonly typedValue: readonly Vector<TypedValueInput, { tag: number; bytes: string }>[];
  readonly typedValueMalformed: readonly Vector<{ bytes: string }, { error: string }>[];
  readonly changeRecord: readonly Vector<
    {
      timestamp: string;
      table: string;
      id: string;
      values: ({ column: string } & TypedValueInput)[];
      isInsert: boolean;
      isDelete: boolean | null;
      key: string;
      nonce: string;
    },
    { record: string; encrypted: string }
  >[];
  readonly message: readonly Vector<MessageJson, string>[];
  readonly randomMessage: readonly Vector<MessageJson, string>[];
  readonly malformedMessage: readonly Vector<
    { bytes: string },
    { decodeError: string | null; relay: "malformed" | "version" }
  >[];
  readonly responder: readonly Vector<
    { own: { timestamp: string; change: string }[]; request: string; totalMaxSize: number; rangesMaxSize: number },
    string | null
  >[];
}

/** A column value: bytes are hex. */
export type TypedValueInput =
  | { kind: "text"; value: string }
  | { kind: "number"; value: number }
  | { kind: "null"; value: null }
  | { kind: "bytes"; value: string };

/** A relay message with hex bytes; a null upper bound is the infinite one. */
export interface MessageJson {
  type: 0 | 1 | 2;
  ownerId: string;
  writeKey?: string | null;
  subscriptionFlag?: 0 | 1 | 2;
  errorCode?: 0 | 1 | 2 | 3 | 4;
  messages: { timestamp: string; change: string }[];
  ranges?: (
    | { type: 0; upperBound: string | null }
    | { type: 1; upperBound: string | null; fingerprint: string }
    | { type: 2; upperBound: string | null; timestamps: string[] }
  )[];
}

export const syncVectors: SyncVectors = JSON.parse(
  readFileSync(new URL("../../../vectors/sync-v1.json", import.meta.url), "utf8"),
);
