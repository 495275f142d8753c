// Hybrid logical clock timestamps: wall-clock millis, a counter for events
// within one millisecond, and the node id of the device that made them.

import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import { String, Uint8Array as Bytes } from "../core/kinds.ts";
import { brand, lessThanOrEqualTo, NonNegativeInt, regex } from "../core/refinements.ts";
import { err, ok, type Result } from "../core/result.ts";
import type { InferType } from "../core/type.ts";
import type { RandomBytesDep, TimeDep } from "./deps.ts";

// 2^48 − 1 is kept out of range so that no real timestamp reaches all-ones bytes.
export const maxMillis = 2 ** 48 - 2;
export const maxCounter = 65535;
export const timestampBytesLength = 16;
export const defaultMaxDrift = 300_000;

/** Milliseconds since 1970, 0 to 2^48 − 2. */
export const Millis = lessThanOrEqualTo(maxMillis)(NonNegativeInt);
export type Millis = InferType<typeof Millis>;
/** Orders timestamps that share their millis. */
export const Counter = lessThanOrEqualTo(maxCounter)(NonNegativeInt);
export type Counter = InferType<typeof Counter>;
/** The device (database) that made a timestamp: 16 lower-case hexadecimal digits. */
export const NodeId = regex("NodeId", /^[a-f0-9]{16}$/)(String);
export type NodeId = InferType<typeof NodeId>;

export interface Timestamp {
  readonly millis: Millis;
  readonly counter: Counter;
  readonly nodeId: NodeId;
}

/** The 16-byte form: millis (6, big-endian), counter (2, big-endian), node id (8). */
export const TimestampBytes = brand("TimestampBytes", Bytes);
export type TimestampBytes = InferType<typeof TimestampBytes>;

export const createTimestamp = ({
  millis = 0 as Millis,
  counter = 0 as Counter,
  nodeId = "0000000000000000" as NodeId,
}: Partial<Timestamp> = {}): Timestamp => ({ millis, counter, nodeId });

/** Millis 0, counter 0 and a new random node id: made once per database. */
export const createInitialTimestamp = (deps: RandomBytesDep): Timestamp =>
  createTimestamp({ nodeId: bytesToHex(deps.randomBytes.create(8)) as NodeId });

export const timestampToBytes = (timestamp: Timestamp): TimestampBytes => {
  const bytes = new Uint8Array(timestampBytesLength);
  const view = new DataView(bytes.buffer);
  // DataView has no 48-bit setter: the high 16 bits, then the low 32.
  view.setUint16(0, Math.floor(timestamp.millis / 2 ** 32));
  view.setUint32(2, timestamp.millis % 2 ** 32);
  view.setUint16(6, timestamp.counter);
  bytes.set(nodeIdBytes(timestamp.nodeId), 8);
  return bytes as TimestampBytes;
};

// A batch of writes stamps every change with the same node and mostly the same
// millisecond: the last conversion of each is kept instead of redone per change.
let lastNodeId: string | null = null;
let lastNodeIdBytes = new Uint8Array(0);
const nodeIdBytes = (nodeId: NodeId): Uint8Array => {
  if (nodeId !== lastNodeId) {
    lastNodeIdBytes = hexToBytes(nodeId);
    lastNodeId = nodeId;
  }
  return lastNodeIdBytes;
};
let lastIsoMillis = Number.NaN;
let lastIso = "";

export const bytesToTimestamp = (bytes: Uint8Array): Timestamp => {
  if (bytes.length !== timestampBytesLength)
    throw new Error(`Expected ${timestampBytesLength} timestamp bytes, got ${bytes.length}`);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return {
    millis: (view.getUint16(0) * 2 ** 32 + view.getUint32(2)) as Millis,
    counter: view.getUint16(6) as Counter,
    nodeId: bytesToHex(bytes.subarray(8)) as NodeId,
  };
};

/** 1, −1 or 0; a longer array is greater, equal lengths compare as unsigned bytes. */
export const compareBytes = (a: Uint8Array, b: Uint8Array): 1 | -1 | 0 => {
  if (a.length !== b.length) return a.length > b.length ? 1 : -1;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
};

export const timestampEquals = (a: Timestamp, b: Timestamp): boolean =>
  a.millis === b.millis && a.counter === b.counter && a.nodeId === b.nodeId;

/** The clock's time as the text stored in `createdAt` and `updatedAt`. */
export const timestampToDateIso = (timestamp: Timestamp): string => {
  if (timestamp.millis !== lastIsoMillis) {
    lastIso = new Date(timestamp.millis).toISOString();
    lastIsoMillis = timestamp.millis;
  }
  return lastIso;
};

export interface TimestampTimeOutOfRangeError {
  readonly type: "TimestampTimeOutOfRangeError";
}

export interface TimestampDriftError {
  readonly type: "TimestampDriftError";
  readonly now: Millis;
  readonly next: Millis;
}

export interface TimestampCounterOverflowError {
  readonly type: "TimestampCounterOverflowError";
}

export type TimestampError =
  | TimestampTimeOutOfRangeError
  | TimestampDriftError
  | TimestampCounterOverflowError;

export interface TimestampConfig {
  /** How far (ms) a new timestamp may run ahead of the wall clock. */
  readonly maxDrift?: number;
}

export interface TimestampDeps extends TimeDep {
  readonly timestampConfig: TimestampConfig;
}

const nextMillis = (
  deps: TimestampDeps,
  known: readonly Millis[],
): Result<Millis, TimestampTimeOutOfRangeError | TimestampDriftError> => {
  const now = deps.time.now();
  if (!Millis.is(now)) return err({ type: "TimestampTimeOutOfRangeError" });
  const next = Math.max(now, ...known) as Millis;
  const maxDrift = deps.timestampConfig.maxDrift ?? defaultMaxDrift;
  if (next - now > maxDrift) return err({ type: "TimestampDriftError", now, next });
  return ok(next);
};

const incrementCounter = (counter: Counter): Result<Counter, TimestampCounterOverflowError> =>
  counter < maxCounter ? ok((counter + 1) as Counter) : err({ type: "TimestampCounterOverflowError" });

/**
 * The timestamp of the next local change after `timestamp`. A stored clock
 * ahead of the wall clock, by any amount, is carried on: a device whose clock
 * was set back after running fast keeps saving what is typed. (Such stamps may
 * be refused by the relay; the sync stamps them anew once it knows the relay's
 * time.) When its counter runs out, the clock moves on by a millisecond.
 */
export const sendTimestamp =
  (deps: TimestampDeps) =>
  (timestamp: Timestamp): Result<Timestamp, TimestampError> => {
    const now = deps.time.now();
    if (!Millis.is(now)) return err({ type: "TimestampTimeOutOfRangeError" });
    if (now > timestamp.millis) return ok({ millis: now, counter: 0 as Counter, nodeId: timestamp.nodeId });
    const counter = incrementCounter(timestamp.counter);
    if (counter.ok) return ok({ millis: timestamp.millis, counter: counter.value, nodeId: timestamp.nodeId });
    if (timestamp.millis >= maxMillis) return counter;
    return ok({ millis: (timestamp.millis + 1) as Millis, counter: 0 as Counter, nodeId: timestamp.nodeId });
  };

/** Advances the local clock past a received timestamp; the local node id stays. */
export const receiveTimestamp =
  (deps: TimestampDeps) =>
  (local: Timestamp, remote: Timestamp): Result<Timestamp, TimestampError> => {
    const next = nextMillis(deps, [local.millis, remote.millis]);
    if (!next.ok) return next;
    const millis = next.value;
    const counter =
      millis === local.millis && millis === remote.millis
        ? incrementCounter(Math.max(local.counter, remote.counter) as Counter)
        : millis === local.millis
          ? incrementCounter(local.counter)
          : millis === remote.millis
            ? incrementCounter(remote.counter)
            : ok(0 as Counter);
    if (!counter.ok) return counter;
    return ok({ millis, counter: counter.value, nodeId: local.nodeId });
  };
