// The sync's errors: those of the relay protocol, of storing received changes and
// of a disposed sync, and the union of everything the sync can report. The
// clock's errors (Timestamp...Error) and the cipher's are declared beside the
// code that raises them.

import type { SqliteError, TransferableError } from "../core/errors.ts";
import type { OwnerId } from "../core/id.ts";
import type { SymmetricCryptoDecryptError } from "./crypto.ts";
import type { Timestamp, TimestampError } from "./timestamp.ts";

export interface DisposedSyncError {
  readonly type: "DisposedSyncError";
}

export interface StorageWriteError {
  readonly type: "StorageWriteError";
  readonly ownerId: OwnerId;
}
export interface ProtocolVersionError {
  readonly type: "ProtocolVersionError";
  readonly version: number;
  /** True when this device speaks the lower version. */
  readonly isInitiator: boolean;
  readonly ownerId: OwnerId;
}
export interface ProtocolInvalidDataError {
  readonly type: "ProtocolInvalidDataError";
  readonly data: Uint8Array;
  readonly error: unknown;
}
export interface ProtocolWriteError {
  readonly type: "ProtocolWriteError";
  readonly ownerId: OwnerId;
}
export interface ProtocolWriteKeyError {
  readonly type: "ProtocolWriteKeyError";
  readonly ownerId: OwnerId;
}
export interface ProtocolQuotaError {
  readonly type: "ProtocolQuotaError";
  readonly ownerId: OwnerId;
}
export interface ProtocolSyncError {
  readonly type: "ProtocolSyncError";
  readonly ownerId: OwnerId;
}
export interface ProtocolTimestampMismatchError {
  readonly type: "ProtocolTimestampMismatchError";
  readonly expected: Timestamp;
  readonly timestamp: Timestamp;
}

/** Everything the sync reports to the worker. */
export type SyncError =
  | SqliteError
  | TransferableError
  | TimestampError
  | SymmetricCryptoDecryptError
  | DisposedSyncError
  | StorageWriteError
  | ProtocolVersionError
  | ProtocolInvalidDataError
  | ProtocolWriteError
  | ProtocolWriteKeyError
  | ProtocolQuotaError
  | ProtocolSyncError
  | ProtocolTimestampMismatchError;
