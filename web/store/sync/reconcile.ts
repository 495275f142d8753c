// The device's side of the relay conversation: the messages it starts with
// (subscribe, local changes, unsubscribe), and its answers to the relay's
// reconciliation ranges, which send what the relay lacks and split spans
// whose fingerprints differ until both sets are equal.

import { bytesToHex } from "@noble/hashes/utils.js";
import { createTransferableError, type TransferableError } from "../core/errors.ts";
import type { OwnerId } from "../core/id.ts";
import type { RandomBytes } from "../core/random.ts";
import { err, ok, type Result } from "../core/result.ts";
import type { EncryptionKey } from "./crypto.ts";
import type { ProtocolInvalidDataError, StorageWriteError } from "./errors.ts";
import type { ChangeMessage } from "./outbox.ts";
import { ownerIdToOwnerIdBytes, type OwnerIdBytes, type OwnerWriteKey } from "./owner.ts";
import { encryptDbChange, type SymmetricCryptoDep } from "./protocol-change.ts";
import {
  createBuffer,
  createMessageBuilder,
  createTimestampsBlock,
  decodeMessages,
  decodeRanges,
  decodeReceivedHeader,
  defaultRangesMaxSize,
  defaultTotalMaxSize,
  MessageType,
  ProtocolErrorCode,
  SubscriptionFlag,
  type CrdtMessage,
  type MessageBuilder,
  type ProtocolHeaderError,
  type Range,
} from "./protocol.ts";
import {
  fingerprintLength,
  InfiniteUpperBound,
  RangeType,
  type Fingerprint,
  type RangeUpperBound,
  type TimestampStorage,
} from "./timestamp-storage.ts";
import { bytesToTimestamp, type TimestampBytes } from "./timestamp.ts";

/** The size limits of one message and of its ranges. */
export interface MessageBudgets {
  readonly totalMaxSize: number;
  readonly rangesMaxSize: number;
}

export const defaultBudgets: MessageBudgets = { totalMaxSize: defaultTotalMaxSize, rangesMaxSize: defaultRangesMaxSize };

/** What the reconciliation reads of an owner's data on this device. */
export type ReconcileStorage = Pick<TimestampStorage, "getSize" | "fingerprint" | "fingerprintRanges" | "findLowerBound" | "iterate"> & {
  /** The change of one timestamp, encrypted for sending, or null when it cannot be rebuilt. */
  readonly readDbChange: (ownerId: OwnerIdBytes, timestamp: TimestampBytes) => Uint8Array | null;
};

export interface ReconcileStorageDep {
  readonly storage: ReconcileStorage;
}

const bucketCount = 16;
const minBucketSize = 2;
export const minSplitCount = bucketCount * minBucketSize;

/** The 16 cumulative bucket ends of `count` positions; the first (count mod 16) buckets hold one more. */
export const computeBuckets = (count: number): Result<readonly number[], { readonly minCount: number }> => {
  if (count < minSplitCount) return err({ minCount: minSplitCount });
  const base = Math.floor(count / bucketCount);
  const extra = count % bucketCount;
  const ends: number[] = [];
  let end = 0;
  for (let i = 0; i < bucketCount; i++) ends.push((end += base + (i < extra ? 1 : 0)));
  return ok(ends);
};

/**
 * Adds the span of positions begin to end − 1, ending at `upperBound`: one list
 * of its timestamps when it is short, else 16 fingerprints. False (and nothing
 * added) when the index could not be read.
 */
export const addSplitRanges =
  (deps: ReconcileStorageDep) =>
  (ownerId: OwnerIdBytes, begin: number, end: number, upperBound: RangeUpperBound, builder: MessageBuilder): boolean => {
    const buckets = computeBuckets(end - begin);
    if (!buckets.ok) {
      const block = createTimestampsBlock();
      const read = deps.storage.iterate(ownerId, begin, end, (timestamp) => {
        block.add(bytesToTimestamp(timestamp));
        return true;
      });
      if (!read) return false;
      builder.addRange({ type: RangeType.Timestamps, upperBound, timestamps: block });
      return true;
    }
    const ends = begin === 0 ? buckets.value : [begin, ...buckets.value.map((e) => begin + e)];
    const ranges = deps.storage.fingerprintRanges(ownerId, ends, upperBound);
    if (ranges === null) return false;
    // The first range of a span that starts later covers the positions before it.
    for (const range of begin === 0 ? ranges : ranges.slice(1)) builder.addRange(range);
    return true;
  };

const equalBytes = (a: Uint8Array, b: Uint8Array): boolean => a.length === b.length && a.every((byte, i) => byte === b[i]);

/** The responder's one failure: the index or a change could not be read. */
export type RespondError = typeof ProtocolErrorCode.SyncError;

/**
 * One reconciliation step over the owner's index: for each received range, skip
 * what matches, send the changes the other side lacks, and split or list what
 * differs, within the builder's budgets. Answers whether anything was added.
 */
export const respondToRanges =
  (deps: ReconcileStorageDep) =>
  (ranges: readonly Range[], builder: MessageBuilder, ownerId: OwnerIdBytes): Result<boolean, RespondError> => {
    const { storage } = deps;
    const failed = err(ProtocolErrorCode.SyncError);
    const size = storage.getSize(ownerId);
    if (size === null) return failed;
    const startSize = builder.getSize();
    let previousEnd = 0;
    let previousBound: RangeUpperBound | null = null;
    let pendingSkip = false;
    let added = false;

    // Matching ranges in a row collapse into one Skip, written only when something follows.
    const skip = (upperBound: RangeUpperBound) => {
      if (added && upperBound === InfiniteUpperBound) builder.addRange({ type: RangeType.Skip, upperBound });
      else pendingSkip = true;
    };
    const beforeNonSkip = () => {
      added = true;
      if (!pendingSkip || previousBound === null) return;
      pendingSkip = false;
      builder.addRange({ type: RangeType.Skip, upperBound: previousBound });
    };
    // Sums up the rest of the set from `from`, so the other side goes on in its next message.
    const addRest = (from: number): boolean => {
      const fingerprint = storage.fingerprint(ownerId, from, size);
      if (fingerprint === null) return false;
      builder.addRange({ type: RangeType.Fingerprint, upperBound: InfiniteUpperBound, fingerprint });
      return true;
    };
    const grew = () => ok(builder.getSize() > startSize);

    for (const range of ranges) {
      const begin = previousEnd;
      const end = storage.findLowerBound(ownerId, begin, size, range.upperBound);
      if (end === null) return failed;
      if (range.type === RangeType.Skip) skip(range.upperBound);
      else if (range.type === RangeType.Fingerprint) {
        const own = storage.fingerprint(ownerId, begin, end);
        if (own === null) return failed;
        if (equalBytes(own, range.fingerprint)) skip(range.upperBound);
        else if (builder.canSplitRange()) {
          beforeNonSkip();
          if (!addSplitRanges(deps)(ownerId, begin, end, range.upperBound, builder)) return failed;
        } else {
          // No room to split: the receiver reads the sum from the last bound
          // written, so the skip goes first and the sum starts at this span.
          beforeNonSkip();
          return addRest(begin) ? grew() : failed;
        }
      } else {
        const theirs = new Set(range.timestamps.map((t) => bytesToHex(t)));
        const block = createTimestampsBlock();
        // Set inside the walk, which the compiler does not follow.
        let cut = null as { readonly timestamp: TimestampBytes; readonly position: number } | null;
        let unreadable = false as boolean;
        const read = storage.iterate(ownerId, begin, end, (timestamp, position) => {
          const key = bytesToHex(timestamp);
          let message: CrdtMessage | null = null;
          if (theirs.has(key)) theirs.delete(key);
          else {
            const change = storage.readDbChange(ownerId, timestamp);
            if (change === null) {
              unreadable = true;
              return false;
            }
            message = { timestamp: bytesToTimestamp(timestamp), change };
          }
          if (!builder.canAddTimestampsRangeAndMessage(block, message)) {
            cut = { timestamp, position };
            return false;
          }
          block.add(bytesToTimestamp(timestamp));
          if (message !== null) builder.addMessage(message);
          return true;
        });
        if (!read || unreadable) return failed;
        if (cut !== null) {
          const { timestamp, position } = cut;
          beforeNonSkip();
          builder.addRange({ type: RangeType.Timestamps, upperBound: timestamp, timestamps: block });
          return addRest(position) ? grew() : failed;
        }
        if (theirs.size > 0) {
          // A list that no step of the walk measured (the span holds nothing of
          // this device's) still takes its room from the budget.
          if (!builder.canAddTimestampsRangeAndMessage(block, null)) {
            beforeNonSkip();
            return addRest(begin) ? grew() : failed;
          }
          // The other side holds timestamps this device lacks: it gets this device's whole list.
          beforeNonSkip();
          builder.addRange({ type: RangeType.Timestamps, upperBound: range.upperBound, timestamps: block });
        } else skip(range.upperBound);
      }
      previousEnd = end;
      previousBound = range.upperBound;
    }
    return grew();
  };

/** A Request of the owner's whole index, with `flag`; null when the index cannot be read. */
export const createSubscribeMessage =
  (deps: ReconcileStorageDep & { readonly budgets?: MessageBudgets }) =>
  (ownerId: OwnerIdBytes, flag: SubscriptionFlag = SubscriptionFlag.None): Uint8Array | null => {
    const size = deps.storage.getSize(ownerId);
    if (size === null) return null;
    const builder = createMessageBuilder(ownerId, {
      messageType: MessageType.Request,
      subscriptionFlag: flag,
      ...(deps.budgets ?? defaultBudgets),
    });
    return addSplitRanges(deps)(ownerId, 0, size, InfiniteUpperBound, builder) ? builder.unwrap() : null;
  };

export const createUnsubscribeMessage = (ownerId: OwnerIdBytes): Uint8Array =>
  createMessageBuilder(ownerId, { messageType: MessageType.Request, subscriptionFlag: SubscriptionFlag.Unsubscribe }).unwrap();

export interface ChangesOwner {
  readonly id: OwnerId;
  readonly encryptionKey: EncryptionKey;
  readonly writeKey: OwnerWriteKey;
}

/**
 * The owner's changes as one Request with its write key. Changes that do not
 * fit are left out; a random fingerprint then asks the relay for a
 * reconciliation of the whole set, which delivers them.
 */
export const createChangesMessage =
  (deps: SymmetricCryptoDep & { readonly randomBytes: RandomBytes; readonly budgets?: MessageBudgets }) =>
  (owner: ChangesOwner, changes: readonly ChangeMessage[]): Uint8Array => {
    const builder = createMessageBuilder(ownerIdToOwnerIdBytes(owner.id), {
      messageType: MessageType.Request,
      writeKey: owner.writeKey,
      subscriptionFlag: SubscriptionFlag.None,
      ...(deps.budgets ?? defaultBudgets),
    });
    const encrypt = encryptDbChange(deps);
    for (const { timestamp, change } of changes) {
      const message = { timestamp, change: encrypt({ timestamp, change }, owner.encryptionKey) };
      if (!builder.canAddMessage(message)) {
        builder.addRange({
          type: RangeType.Fingerprint,
          upperBound: InfiniteUpperBound,
          fingerprint: deps.randomBytes.create(fingerprintLength) as Fingerprint,
        });
        break;
      }
      builder.addMessage(message);
    }
    return builder.unwrap();
  };

export type RelayMessageResult =
  | { readonly type: "response"; readonly message: Uint8Array }
  | { readonly type: "broadcast" }
  | { readonly type: "no-response" };

export type RelayMessageError = ProtocolHeaderError | ProtocolInvalidDataError;

export interface HandleRelayMessageDeps {
  readonly storage: ReconcileStorage & {
    /** Stores received changes; a failure has been reported by the time it answers. */
    readonly writeMessages: (
      ownerId: OwnerIdBytes,
      messages: readonly CrdtMessage[],
    ) => Promise<Result<void, StorageWriteError | { readonly type: "AbortError" }>>;
  };
}

export interface HandleRelayMessageOptions {
  /** The write key of the owner when it is in use: without one nothing is answered. */
  readonly getWriteKey?: (ownerId: OwnerId) => OwnerWriteKey | undefined;
  readonly version?: number;
  readonly rangesMaxSize?: number;
  readonly totalMaxSize?: number;
}

/** Stores what a relay message carries and builds the answer to its ranges, if any. */
export const handleRelayMessage =
  (deps: HandleRelayMessageDeps) =>
  async (bytes: Uint8Array, options: HandleRelayMessageOptions = {}): Promise<Result<RelayMessageResult, RelayMessageError>> => {
    const noResponse = ok({ type: "no-response" } as const);
    try {
      const buffer = createBuffer(bytes);
      const header = decodeReceivedHeader(buffer, options.version);
      if (!header.ok) return header;
      const ownerIdBytes = ownerIdToOwnerIdBytes(header.value.ownerId);
      const messages = decodeMessages(buffer);
      if (messages.length > 0) {
        const written = await deps.storage.writeMessages(ownerIdBytes, messages);
        if (!written.ok) return noResponse;
      }
      const writeKey = options.getWriteKey?.(header.value.ownerId);
      if (writeKey === undefined) return noResponse;
      if (header.value.messageType === MessageType.Broadcast) return ok({ type: "broadcast" });
      const ranges = decodeRanges(buffer);
      if (ranges.length === 0) return noResponse;
      const builder = createMessageBuilder(ownerIdBytes, {
        messageType: MessageType.Request,
        writeKey,
        totalMaxSize: options.totalMaxSize ?? defaultTotalMaxSize,
        rangesMaxSize: options.rangesMaxSize ?? defaultRangesMaxSize,
      });
      const responded = respondToRanges(deps)(ranges, builder, ownerIdBytes);
      if (!responded.ok || !responded.value) return noResponse;
      return ok({ type: "response", message: builder.unwrap() });
    } catch (thrown) {
      const error: TransferableError = createTransferableError(thrown);
      return err({ type: "ProtocolInvalidDataError", data: bytes, error });
    }
  };
