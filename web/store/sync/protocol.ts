// The binary format of relay messages, version 1: header, encrypted changes
// with their timestamps, and reconciliation ranges. The relay and every device
// of an owner read these bytes, so every encoding here is part of the contract.
//
// Decoding faults throw one `ProtocolDecodeError` naming the cause; the message
// handler catches it and reports the whole message as invalid data. Builder
// assertions are faults of the caller, who asks `canAdd...` first.

import type {
  ProtocolQuotaError,
  ProtocolSyncError,
  ProtocolVersionError,
  ProtocolWriteError,
  ProtocolWriteKeyError,
} from "./errors.ts";
import { encodeBase64Url } from "../core/base64url.ts";
import type { OwnerId } from "../core/id.ts";
import { err, ok, type Result } from "../core/result.ts";
import type { OwnerIdBytes, OwnerWriteKey } from "./owner.ts";
import {
  fingerprintLength,
  InfiniteUpperBound,
  RangeType,
  type Fingerprint,
  type FingerprintRange,
  type RangeUpperBound,
} from "./timestamp-storage.ts";
import {
  bytesToTimestamp,
  Counter,
  Millis,
  timestampToBytes,
  type NodeId,
  type Timestamp,
  type TimestampBytes,
} from "./timestamp.ts";
import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";

export const protocolVersion = 1;

export const MessageType = { Request: 0, Response: 1, Broadcast: 2 } as const;
export type MessageType = (typeof MessageType)[keyof typeof MessageType];

export const SubscriptionFlag = { None: 0, Subscribe: 1, Unsubscribe: 2 } as const;
export type SubscriptionFlag = (typeof SubscriptionFlag)[keyof typeof SubscriptionFlag];

export const ProtocolErrorCode = { NoError: 0, WriteKeyError: 1, WriteError: 2, QuotaError: 3, SyncError: 4 } as const;
export type ProtocolErrorCode = (typeof ProtocolErrorCode)[keyof typeof ProtocolErrorCode];

export const defaultTotalMaxSize = 1_000_000;
export const defaultRangesMaxSize = 30_000;
export const ownerIdLength = 16;
export const writeKeyLength = 16;
export const nodeIdLength = 8;
export const nonceLength = 24;

/** The one fault of reading protocol bytes; the message names the cause. */
export class ProtocolDecodeError extends Error {
  override readonly name = "ProtocolDecodeError";
}

const fail = (cause: string): never => {
  throw new ProtocolDecodeError(cause);
};

// ---------------------------------------------------------------------------
// Byte buffer

export interface Buffer {
  readonly extend: (bytes: Uint8Array | readonly number[]) => void;
  /** Removes and returns the first byte. */
  readonly shift: () => number;
  /** Removes and returns the next n bytes (a view; copy before keeping past the buffer). */
  readonly shiftN: (n: number) => Uint8Array;
  readonly truncate: (length: number) => void;
  readonly reset: () => void;
  /** The bytes from the front (a view of the storage). */
  readonly unwrap: () => Uint8Array;
  readonly getLength: () => number;
}

export const createBuffer = (initial?: Uint8Array): Buffer => {
  let storage = initial ? initial.slice() : new Uint8Array(512);
  let start = 0;
  let end = initial ? initial.length : 0;

  const ensure = (extra: number) => {
    const needed = end + extra;
    if (needed <= storage.length) return;
    const next = new Uint8Array(Math.max(storage.length * 2, needed));
    next.set(storage.subarray(start, end));
    end -= start;
    start = 0;
    storage = next;
  };

  return {
    extend: (bytes) => {
      ensure(bytes.length);
      storage.set(bytes, end);
      end += bytes.length;
    },
    shift: () => {
      if (start >= end) fail("Buffer parse ended prematurely");
      return storage[start++]!;
    },
    shiftN: (n) => {
      if (end - start < n) fail("Buffer parse ended prematurely");
      const out = storage.subarray(start, start + n);
      start += n;
      return out;
    },
    truncate: (length) => {
      if (length > end - start) throw new Error("Cannot truncate to a length greater than current");
      end = start + length;
    },
    reset: () => {
      start = 0;
      end = 0;
    },
    unwrap: () => storage.subarray(start, end),
    getLength: () => end - start,
  };
};

// ---------------------------------------------------------------------------
// Varints: 7 bits per byte, least significant first; at most 8 bytes, safe integers.

const varintMaxBytes = 8;

export const varintLength = (value: number): number => {
  let length = 1;
  while (value >= 128) {
    value = Math.floor(value / 128);
    length++;
  }
  return length;
};

export const encodeVarint = (value: number): Uint8Array => {
  if (!Number.isSafeInteger(value) || value < 0) throw new Error(`Not a NonNegativeInt varint: ${value}`);
  const out = new Uint8Array(varintLength(value));
  for (let i = 0; i < out.length; i++) {
    const low = value % 128;
    value = Math.floor(value / 128);
    out[i] = value > 0 ? low | 128 : low;
  }
  return out;
};

export const decodeVarint = (buffer: Buffer): number => {
  let value = 0;
  let scale = 1;
  for (let i = 0; i < varintMaxBytes; i++) {
    const byte = buffer.shift();
    value += (byte & 127) * scale;
    scale *= 128;
    if (byte < 128) break;
  }
  if (!Number.isSafeInteger(value)) fail("NonNegativeInt");
  return value;
};

const textEncoder = new TextEncoder();
const textDecoder = new TextDecoder("utf-8", { fatal: true });

export const encodeString = (buffer: Buffer, text: string): void => {
  const bytes = textEncoder.encode(text);
  buffer.extend(encodeVarint(bytes.length));
  buffer.extend(bytes);
};

export const decodeString = (buffer: Buffer): string => {
  const bytes = buffer.shiftN(decodeVarint(buffer));
  try {
    return textDecoder.decode(bytes);
  } catch {
    return fail("String");
  }
};

// ---------------------------------------------------------------------------
// Timestamps block: count, millis deltas, run-length counters, run-length node ids.

export interface TimestampsBlock {
  readonly add: (timestamp: Timestamp) => void;
  /** An infinite entry only raises the count; it can only be the last. */
  readonly addInfinite: () => void;
  readonly getCount: () => number;
  readonly getLength: () => number;
  readonly append: (buffer: Buffer) => void;
}

interface Run<T> {
  value: T;
  length: number;
}

export const createTimestampsBlock = (): TimestampsBlock => {
  let count = 0;
  let previousMillis = 0;
  const millis = createBuffer();
  const counters: Run<number>[] = [];
  const nodeIds: Run<NodeId>[] = [];
  // Bytes of the run pairs, kept as they change so getLength stays cheap.
  let runsLength = 0;

  const extendRun = <T>(runs: Run<T>[], value: T, valueLength: number) => {
    const last = runs[runs.length - 1];
    if (last !== undefined && last.value === value) {
      runsLength += varintLength(last.length + 1) - varintLength(last.length);
      last.length++;
    } else {
      runs.push({ value, length: 1 });
      runsLength += valueLength + 1;
    }
  };

  return {
    add: (timestamp) => {
      const delta = timestamp.millis - previousMillis;
      if (!(delta >= 0)) throw new Error("The delta must be NonNegativeInt");
      millis.extend(encodeVarint(delta));
      previousMillis = timestamp.millis;
      extendRun(counters, timestamp.counter, varintLength(timestamp.counter));
      extendRun(nodeIds, timestamp.nodeId, nodeIdLength);
      count++;
    },
    addInfinite: () => {
      count++;
    },
    getCount: () => count,
    getLength: () => varintLength(count) + millis.getLength() + runsLength,
    append: (buffer) => {
      buffer.extend(encodeVarint(count));
      buffer.extend(millis.unwrap());
      for (const run of counters) {
        buffer.extend(encodeVarint(run.value));
        buffer.extend(encodeVarint(run.length));
      }
      for (const run of nodeIds) {
        buffer.extend(hexToBytes(run.value));
        buffer.extend(encodeVarint(run.length));
      }
    },
  };
};

/** Reads a timestamps block; with `count` given, the block has no count of its own. */
export const decodeTimestamps = (buffer: Buffer, count?: number): Timestamp[] => {
  const total = count ?? decodeVarint(buffer);
  const millis: Millis[] = [];
  let sum = 0;
  for (let i = 0; i < total; i++) {
    sum += decodeVarint(buffer);
    if (!Millis.is(sum)) fail("Millis");
    millis.push(sum as Millis);
  }
  const counters: Counter[] = [];
  while (counters.length < total) {
    const value = decodeVarint(buffer);
    if (!Counter.is(value)) fail("Counter");
    const run = Math.min(decodeVarint(buffer), total - counters.length);
    for (let i = 0; i < run; i++) counters.push(value as Counter);
  }
  const nodeIds: NodeId[] = [];
  while (nodeIds.length < total) {
    const value = bytesToHex(buffer.shiftN(nodeIdLength)) as NodeId;
    const run = Math.min(decodeVarint(buffer), total - nodeIds.length);
    for (let i = 0; i < run; i++) nodeIds.push(value);
  }
  return millis.map((m, i) => ({ millis: m, counter: counters[i]!, nodeId: nodeIds[i]! }));
};

// ---------------------------------------------------------------------------
// Messages and ranges

/** One change as it travels: its timestamp and its `EncryptedDbChange` bytes. */
export interface CrdtMessage {
  readonly timestamp: Timestamp;
  readonly change: Uint8Array;
}

export interface SkipRange {
  readonly type: typeof RangeType.Skip;
  readonly upperBound: RangeUpperBound;
}

export interface TimestampsRange {
  readonly type: typeof RangeType.Timestamps;
  readonly upperBound: RangeUpperBound;
  readonly timestamps: readonly TimestampBytes[];
}

/** A Timestamps range as the builder takes it: the block is written whole. */
export interface TimestampsBlockRange {
  readonly type: typeof RangeType.Timestamps;
  readonly upperBound: RangeUpperBound;
  readonly timestamps: TimestampsBlock;
}

export type Range = SkipRange | FingerprintRange | TimestampsRange;
export type RangeToAdd = SkipRange | FingerprintRange | TimestampsBlockRange;

export const decodeMessages = (buffer: Buffer): CrdtMessage[] =>
  decodeTimestamps(buffer).map((timestamp) => ({
    timestamp,
    change: buffer.shiftN(decodeVarint(buffer)).slice(),
  }));

export const decodeRanges = (buffer: Buffer): Range[] => {
  if (buffer.getLength() === 0) return [];
  const count = decodeVarint(buffer);
  if (count === 0) return [];
  const bounds: RangeUpperBound[] = decodeTimestamps(buffer, count - 1).map(timestampToBytes);
  bounds.push(InfiniteUpperBound);
  const types: number[] = [];
  for (let i = 0; i < count; i++) {
    const type = decodeVarint(buffer);
    if (type !== RangeType.Skip && type !== RangeType.Fingerprint && type !== RangeType.Timestamps)
      fail(`Invalid RangeType: ${type}`);
    types.push(type);
  }
  return types.map((type, i): Range => {
    const upperBound = bounds[i]!;
    switch (type) {
      case RangeType.Skip:
        return { type, upperBound };
      case RangeType.Fingerprint:
        return { type, upperBound, fingerprint: buffer.shiftN(fingerprintLength).slice() as Fingerprint };
      default:
        return { type: RangeType.Timestamps, upperBound, timestamps: decodeTimestamps(buffer).map(timestampToBytes) };
    }
  });
};

export const decodeVersionAndOwner = (buffer: Buffer): readonly [number, OwnerId] => {
  const version = decodeVarint(buffer);
  return [version, encodeBase64Url(buffer.shiftN(ownerIdLength)) as OwnerId];
};

// ---------------------------------------------------------------------------
// The start of a message the device receives

export type ProtocolHeaderError =
  | ProtocolVersionError
  | ProtocolWriteKeyError
  | ProtocolWriteError
  | ProtocolQuotaError
  | ProtocolSyncError;

export interface ReceivedHeader {
  readonly ownerId: OwnerId;
  readonly messageType: typeof MessageType.Response | typeof MessageType.Broadcast;
}

const errorCodeResults = {
  [ProtocolErrorCode.WriteKeyError]: "ProtocolWriteKeyError",
  [ProtocolErrorCode.WriteError]: "ProtocolWriteError",
  [ProtocolErrorCode.QuotaError]: "ProtocolQuotaError",
  [ProtocolErrorCode.SyncError]: "ProtocolSyncError",
} as const;

/**
 * Reads version, owner, type and (for a Response) the error code. A foreign
 * version or a relay error is a `Result` error and the rest stays unread.
 */
export const decodeReceivedHeader = (
  buffer: Buffer,
  ownVersion: number = protocolVersion,
): Result<ReceivedHeader, ProtocolHeaderError> => {
  const [version, ownerId] = decodeVersionAndOwner(buffer);
  if (version !== ownVersion)
    return err({ type: "ProtocolVersionError", version, isInitiator: ownVersion < version, ownerId });
  const messageType = buffer.shift();
  if (messageType !== MessageType.Response && messageType !== MessageType.Broadcast) return fail("Invalid MessageType");
  if (messageType === MessageType.Response) {
    const code = buffer.shift();
    if (code > ProtocolErrorCode.SyncError) fail(`Invalid ProtocolErrorCode: ${code}`);
    if (code !== ProtocolErrorCode.NoError)
      return err({ type: errorCodeResults[code as keyof typeof errorCodeResults], ownerId });
  }
  return ok({ ownerId, messageType });
};

// ---------------------------------------------------------------------------
// Message builder

export type MessageBuilderOptions =
  | {
      readonly messageType: typeof MessageType.Request;
      readonly writeKey?: OwnerWriteKey;
      readonly subscriptionFlag?: SubscriptionFlag;
      readonly totalMaxSize?: number;
      readonly rangesMaxSize?: number;
      readonly version?: number;
    }
  | {
      readonly messageType: typeof MessageType.Response;
      readonly errorCode: ProtocolErrorCode;
      readonly totalMaxSize?: number;
      readonly rangesMaxSize?: number;
      readonly version?: number;
    }
  | {
      readonly messageType: typeof MessageType.Broadcast;
      readonly totalMaxSize?: number;
      readonly rangesMaxSize?: number;
      readonly version?: number;
    };

export interface MessageBuilder {
  readonly canAddMessage: (message: CrdtMessage) => boolean;
  readonly addMessage: (message: CrdtMessage) => void;
  readonly canSplitRange: () => boolean;
  readonly canAddTimestampsRangeAndMessage: (block: TimestampsBlock, message: CrdtMessage | null) => boolean;
  readonly addRange: (range: RangeToAdd) => void;
  readonly getSize: () => number;
  readonly unwrap: () => Uint8Array;
}

/** Fixed size estimates that keep a message within its limits before it is written. */
export const sizeEstimates = {
  remainingRange: 22,
  timestamp: 30,
  dbChangeLength: 8,
  splitRange: 800,
  timestampsRange: 50,
} as const;

export const createMessageBuilder = (ownerId: OwnerIdBytes, options: MessageBuilderOptions): MessageBuilder => {
  const totalMaxSize = options.totalMaxSize ?? defaultTotalMaxSize;
  const rangesMaxSize = options.rangesMaxSize ?? defaultRangesMaxSize;
  const header = createBuffer();
  header.extend(encodeVarint(options.version ?? protocolVersion));
  header.extend(ownerId);
  header.extend([options.messageType]);
  if (options.messageType === MessageType.Request) {
    if (options.writeKey) {
      header.extend([1]);
      header.extend(options.writeKey);
    } else header.extend([0]);
    header.extend([options.subscriptionFlag ?? SubscriptionFlag.None]);
  } else if (options.messageType === MessageType.Response) header.extend([options.errorCode]);

  const changeTimestamps = createTimestampsBlock();
  const changes = createBuffer();
  let ranges: { bounds: TimestampsBlock; types: Buffer; payloads: Buffer; infinite: boolean } | null = null;

  const messagesSize = () => header.getLength() + changeTimestamps.getLength() + changes.getLength();
  const rangesSize = () =>
    ranges === null
      ? 0
      : ranges.bounds.getLength() + ranges.types.getLength() + ranges.payloads.getLength() + sizeEstimates.remainingRange;
  const getSize = () => messagesSize() + rangesSize();
  const messageCost = (message: CrdtMessage) =>
    sizeEstimates.timestamp + sizeEstimates.dbChangeLength + sizeEstimates.remainingRange + message.change.length;

  return {
    canAddMessage: (message) => getSize() + messageCost(message) <= totalMaxSize,
    addMessage: (message) => {
      changeTimestamps.add(message.timestamp);
      changes.extend(encodeVarint(message.change.length));
      changes.extend(message.change);
      if (getSize() > totalMaxSize) throw new Error("the message is too big");
    },
    // Changes added for earlier ranges may have filled the message, whatever the range budget says.
    canSplitRange: () =>
      rangesSize() + sizeEstimates.splitRange <= rangesMaxSize && getSize() + sizeEstimates.splitRange <= totalMaxSize,
    canAddTimestampsRangeAndMessage: (block, message) => {
      const withRange = rangesSize() + block.getLength() + sizeEstimates.timestampsRange;
      if (withRange > rangesMaxSize) return false;
      return message === null || messagesSize() + withRange + messageCost(message) <= totalMaxSize;
    },
    addRange: (range) => {
      if (options.messageType === MessageType.Broadcast) throw new Error("Cannot add a range into broadcast message");
      ranges ??= { bounds: createTimestampsBlock(), types: createBuffer(), payloads: createBuffer(), infinite: false };
      if (ranges.infinite) throw new Error("Cannot add a range after an InfiniteUpperBound range");
      if (range.upperBound === InfiniteUpperBound) {
        ranges.bounds.addInfinite();
        ranges.infinite = true;
      } else ranges.bounds.add(bytesToTimestamp(range.upperBound));
      ranges.types.extend(encodeVarint(range.type));
      if (range.type === RangeType.Fingerprint) ranges.payloads.extend(range.fingerprint);
      else if (range.type === RangeType.Timestamps) range.timestamps.append(ranges.payloads);
      if (getSize() > totalMaxSize) throw new Error(`the range ${range.type} is too big`);
    },
    getSize,
    unwrap: () => {
      const out = createBuffer();
      out.extend(header.unwrap());
      changeTimestamps.append(out);
      out.extend(changes.unwrap());
      if (ranges !== null) {
        if (!ranges.infinite) throw new Error("The last range's upperBound must be InfiniteUpperBound");
        ranges.bounds.append(out);
        out.extend(ranges.types.unwrap());
        out.extend(ranges.payloads.unwrap());
      }
      return out.unwrap().slice();
    },
  };
};

// ---------------------------------------------------------------------------
// Whole messages, for tools and tests that read any kind

interface MessageBase {
  readonly ownerId: OwnerIdBytes;
  readonly messages: readonly CrdtMessage[];
}

export type ProtocolMessage =
  | (MessageBase & {
      readonly type: typeof MessageType.Request;
      readonly writeKey: OwnerWriteKey | null;
      readonly subscriptionFlag: SubscriptionFlag;
      readonly ranges: readonly Range[];
    })
  | (MessageBase & {
      readonly type: typeof MessageType.Response;
      readonly errorCode: ProtocolErrorCode;
      readonly ranges: readonly Range[];
    })
  | (MessageBase & { readonly type: typeof MessageType.Broadcast });

/** Reads a version-1 message of any type; trailing bytes are left unread. */
export const decodeProtocolMessage = (bytes: Uint8Array): ProtocolMessage => {
  const buffer = createBuffer(bytes);
  const version = decodeVarint(buffer);
  if (version !== protocolVersion) fail(`Unsupported protocol version: ${version}`);
  const ownerId = buffer.shiftN(ownerIdLength).slice() as OwnerIdBytes;
  const type = buffer.shift();
  switch (type) {
    case MessageType.Request: {
      const hasWriteKey = buffer.shift();
      if (hasWriteKey > 1) fail("Invalid write key flag");
      const writeKey = hasWriteKey === 1 ? (buffer.shiftN(writeKeyLength).slice() as OwnerWriteKey) : null;
      const subscriptionFlag = buffer.shift();
      if (subscriptionFlag > SubscriptionFlag.Unsubscribe) fail(`Invalid SubscriptionFlag: ${subscriptionFlag}`);
      const messages = decodeMessages(buffer);
      const ranges = decodeRanges(buffer);
      return { type, ownerId, writeKey, subscriptionFlag: subscriptionFlag as SubscriptionFlag, messages, ranges };
    }
    case MessageType.Response: {
      const errorCode = buffer.shift();
      if (errorCode > ProtocolErrorCode.SyncError) fail(`Invalid ProtocolErrorCode: ${errorCode}`);
      const messages = decodeMessages(buffer);
      const ranges = decodeRanges(buffer);
      return { type, ownerId, errorCode: errorCode as ProtocolErrorCode, messages, ranges };
    }
    case MessageType.Broadcast:
      return { type, ownerId, messages: decodeMessages(buffer) };
    default:
      return fail("Invalid MessageType");
  }
};

/** Timestamps ranges are re-blocked from their timestamps; the builder's limits do not apply. */
export const encodeProtocolMessage = (message: ProtocolMessage): Uint8Array => {
  const unlimited = { totalMaxSize: Number.MAX_SAFE_INTEGER, rangesMaxSize: Number.MAX_SAFE_INTEGER };
  const builder = createMessageBuilder(
    message.ownerId,
    message.type === MessageType.Request
      ? {
          messageType: message.type,
          subscriptionFlag: message.subscriptionFlag,
          ...(message.writeKey ? { writeKey: message.writeKey } : {}),
          ...unlimited,
        }
      : message.type === MessageType.Response
        ? { messageType: message.type, errorCode: message.errorCode, ...unlimited }
        : { messageType: message.type, ...unlimited },
  );
  for (const m of message.messages) builder.addMessage(m);
  if (message.type !== MessageType.Broadcast)
    for (const range of message.ranges) {
      if (range.type !== RangeType.Timestamps) builder.addRange(range);
      else {
        const block = createTimestampsBlock();
        for (const t of range.timestamps) block.add(bytesToTimestamp(t));
        builder.addRange({ type: range.type, upperBound: range.upperBound, timestamps: block });
      }
    }
  return builder.unwrap();
};
