import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { getOrThrow } from "../core/result.ts";
import { syncVectors } from "./vectors.fixture.ts";
import {
  bytesToTimestamp,
  compareBytes,
  createInitialTimestamp,
  createTimestamp,
  maxMillis,
  receiveTimestamp,
  sendTimestamp,
  timestampEquals,
  timestampToBytes,
  timestampToDateIso,
  type Counter,
  type Millis,
  type NodeId,
  type Timestamp,
  type TimestampConfig,
} from "./timestamp.ts";

const local = "aaaaaaaaaaaaaaaa" as NodeId;
const remote = "bbbbbbbbbbbbbbbb" as NodeId;
const ts = (millis: number, counter = 0, nodeId: NodeId = local): Timestamp =>
  createTimestamp({ millis: millis as Millis, counter: counter as Counter, nodeId });
const at = (now: number, timestampConfig: TimestampConfig = {}) => ({ time: { now: () => now }, timestampConfig });

const T = 1_700_000_000_000;

describe("timestamp bytes", () => {
  test.each(syncVectors.timestampBytes)("$name", ({ input, expected }) => {
    const timestamp = ts(input.millis, input.counter, input.nodeId as NodeId);
    expect(bytesToHex(timestampToBytes(timestamp))).toBe(expected);
    expect(bytesToTimestamp(hexToBytes(expected))).toEqual(timestamp);
  });

  test("reads a timestamp out of a larger buffer at an offset", () => {
    const buffer = new Uint8Array(40);
    buffer.set(timestampToBytes(ts(T, 9, remote)), 7);
    expect(bytesToTimestamp(buffer.subarray(7, 23))).toEqual(ts(T, 9, remote));
  });

  test.each([15, 17, 0])("refuses %i bytes", (length) => {
    expect(() => bytesToTimestamp(new Uint8Array(length))).toThrow(/16 timestamp bytes/);
  });

  const timestampArb = fc.record({
    millis: fc.integer({ min: 0, max: maxMillis }),
    counter: fc.integer({ min: 0, max: 65535 }),
    nodeId: fc.uint8Array({ minLength: 8, maxLength: 8 }).map(bytesToHex),
  });
  type Fields = { millis: number; counter: number; nodeId: string };
  const tupleOrder = (a: Fields, b: Fields) =>
    Math.sign(a.millis - b.millis) || Math.sign(a.counter - b.counter) || (a.nodeId < b.nodeId ? -1 : a.nodeId > b.nodeId ? 1 : 0);

  test("byte order equals (millis, counter, node id) order", () => {
    const toTs = (r: Fields) => ts(r.millis, r.counter, r.nodeId as NodeId);
    // Pairs that share millis (and counter) exercise the later fields.
    const pair = fc.oneof(
      fc.tuple(timestampArb, timestampArb),
      fc.tuple(timestampArb, timestampArb).map(([a, b]) => [a, { ...b, millis: a.millis }] as const),
      fc.tuple(timestampArb, timestampArb).map(([a, b]) => [a, { ...b, millis: a.millis, counter: a.counter }] as const),
    );
    fc.assert(
      fc.property(pair, ([a, b]) => {
        expect(compareBytes(timestampToBytes(toTs(a)), timestampToBytes(toTs(b)))).toBe(tupleOrder(a, b));
        expect(bytesToTimestamp(timestampToBytes(toTs(a)))).toEqual(toTs(a));
      }),
    );
  });
});

describe("compareBytes", () => {
  test.each([
    { rule: "equal arrays are 0", a: [1, 2], b: [1, 2], expected: 0 },
    { rule: "empty arrays are equal", a: [], b: [], expected: 0 },
    { rule: "first differing byte decides", a: [1, 3, 0], b: [1, 2, 9], expected: 1 },
    { rule: "bytes compare unsigned", a: [0x80], b: [0x7f], expected: 1 },
    { rule: "a longer array is greater even with smaller bytes", a: [0, 0, 0], b: [9, 9], expected: 1 },
    { rule: "a shorter array is smaller", a: [9], b: [0, 0], expected: -1 },
  ])("$rule", ({ a, b, expected }) => {
    expect(compareBytes(new Uint8Array(a), new Uint8Array(b))).toBe(expected);
    expect(compareBytes(new Uint8Array(b), new Uint8Array(a))).toBe(-expected || 0);
  });
});

describe("timestamp records", () => {
  test("missing fields default to zero and the zero node id", () => {
    expect(createTimestamp()).toEqual({ millis: 0, counter: 0, nodeId: "0000000000000000" });
  });

  test("an initial timestamp takes its node id from 8 random bytes, in byte order", () => {
    const requested: number[] = [];
    const randomBytes = {
      create: (n: number) => {
        requested.push(n);
        return Uint8Array.from([0x0a, 0xb0, 0, 1, 2, 3, 0xfe, 0xff]);
      },
    };
    expect(createInitialTimestamp({ randomBytes })).toEqual({ millis: 0, counter: 0, nodeId: "0ab000010203feff" });
    expect(requested).toEqual([8]);
  });

  test.each([
    { rule: "all fields equal", b: ts(5, 1, local), expected: true },
    { rule: "millis differ", b: ts(6, 1, local), expected: false },
    { rule: "counter differs", b: ts(5, 2, local), expected: false },
    { rule: "node id differs", b: ts(5, 1, remote), expected: false },
  ])("timestampEquals: $rule", ({ b, expected }) => {
    expect(timestampEquals(ts(5, 1, local), b)).toBe(expected);
  });

  test.each([
    { millis: 0, iso: "1970-01-01T00:00:00.000Z" },
    { millis: 1704067200000, iso: "2024-01-01T00:00:00.000Z" },
    { millis: 1704067200001, iso: "2024-01-01T00:00:00.001Z" },
  ])("timestampToDateIso of $millis is $iso", ({ millis, iso }) => {
    expect(timestampToDateIso(ts(millis))).toBe(iso);
  });
});

describe("sendTimestamp", () => {
  test.each([
    { rule: "fresh clock takes the wall time with counter 0", clock: ts(0), now: T, expected: ts(T, 0) },
    { rule: "same millisecond increments the counter", clock: ts(T, 0), now: T, expected: ts(T, 1) },
    { rule: "later millisecond resets the counter", clock: ts(T, 41), now: T + 1, expected: ts(T + 1, 0) },
    { rule: "clock ahead keeps its millis and increments", clock: ts(T + 1000, 3), now: T, expected: ts(T + 1000, 4) },
    { rule: "clock exactly max drift ahead is accepted", clock: ts(T + 300_000, 0), now: T, expected: ts(T + 300_000, 1) },
    { rule: "clock more than max drift ahead carries on", clock: ts(T + 300_001), now: T, expected: ts(T + 300_001, 1) },
    { rule: "clock a day ahead carries on", clock: ts(T + 86_400_000, 7), now: T, expected: ts(T + 86_400_000, 8) },
    { rule: "counter overflow while ahead moves on a millisecond", clock: ts(T + 10, 65535), now: T, expected: ts(T + 11, 0) },
    { rule: "counter overflow within one millisecond moves on a millisecond", clock: ts(T, 65535), now: T, expected: ts(T + 1, 0) },
    { rule: "counter 65534 still increments", clock: ts(T, 65534), now: T, expected: ts(T, 65535) },
    { rule: "counter 65535 is fine once the wall clock moves on", clock: ts(T, 65535), now: T + 1, expected: ts(T + 1, 0) },
    { rule: "wall clock at the largest millis", clock: ts(0), now: maxMillis, expected: ts(maxMillis, 0) },
    { rule: "node id never changes", clock: ts(T, 0, remote), now: T, expected: ts(T, 1, remote) },
  ])("$rule", ({ clock, now, expected }) => {
    expect(sendTimestamp(at(now))(clock)).toEqual({ ok: true, value: expected });
  });

  test.each([
    { rule: "counter overflow at the largest millis", clock: ts(maxMillis, 65535), now: T, error: { type: "TimestampCounterOverflowError" } },
    { rule: "wall clock before 1970", clock: ts(0), now: -1, error: { type: "TimestampTimeOutOfRangeError" } },
    { rule: "wall clock beyond 2^48 − 2", clock: ts(0), now: maxMillis + 1, error: { type: "TimestampTimeOutOfRangeError" } },
    { rule: "wall clock not an integer", clock: ts(0), now: T + 0.5, error: { type: "TimestampTimeOutOfRangeError" } },
    { rule: "wall clock NaN", clock: ts(0), now: Number.NaN, error: { type: "TimestampTimeOutOfRangeError" } },
  ])("fails: $rule", ({ clock, now, error }) => {
    expect(sendTimestamp(at(now))(clock)).toEqual({ ok: false, error });
  });

  test("with the wall clock set back by more than five minutes, writes carry on from the stored clock", () => {
    let now = T;
    const send = sendTimestamp({ time: { now: () => now }, timestampConfig: {} });
    let clock = ts(0);
    for (let i = 0; i < 3; i++) clock = getOrThrow(send(clock));
    expect(clock).toEqual(ts(T, 2));

    now = T - 86_400_000;
    const later: Timestamp[] = [];
    for (let i = 0; i < 3; i++) later.push((clock = getOrThrow(send(clock))));
    expect(later).toEqual([ts(T, 3), ts(T, 4), ts(T, 5)]);
    now = T + 5;
    expect(send(clock)).toEqual({ ok: true, value: ts(T + 5, 0) });
  });
});

describe("receiveTimestamp", () => {
  test.each([
    { rule: "wall clock ahead of both resets the counter", l: ts(T - 5, 3), r: ts(T - 9, 7, remote), now: T, expected: ts(T, 0) },
    { rule: "shared millis takes the larger counter plus one (remote larger)", l: ts(T, 3), r: ts(T, 7, remote), now: T, expected: ts(T, 8) },
    { rule: "shared millis takes the larger counter plus one (local larger)", l: ts(T, 9), r: ts(T, 2, remote), now: T - 50, expected: ts(T, 10) },
    { rule: "local ahead increments the local counter", l: ts(T + 100, 4), r: ts(T - 100, 60, remote), now: T, expected: ts(T + 100, 5) },
    { rule: "remote ahead takes the remote counter plus one", l: ts(T - 100, 60), r: ts(T + 100, 4, remote), now: T, expected: ts(T + 100, 5) },
    { rule: "remote exactly max drift ahead is accepted", l: ts(T), r: ts(T + 300_000, 11, remote), now: T, expected: ts(T + 300_000, 12) },
    { rule: "local equal to the wall clock, remote behind", l: ts(T, 2), r: ts(T - 1, 9, remote), now: T, expected: ts(T, 3) },
    { rule: "remote equal to the wall clock, local behind", l: ts(T - 1, 9), r: ts(T, 2, remote), now: T, expected: ts(T, 3) },
    { rule: "a remote counter at 65535 is harmless once the wall clock is ahead", l: ts(T - 1), r: ts(T - 1, 65535, remote), now: T, expected: ts(T, 0) },
  ])("$rule", ({ l, r, now, expected }) => {
    const result = receiveTimestamp(at(now))(l, r);
    expect(result).toEqual({ ok: true, value: expected });
    if (result.ok) expect(result.value.nodeId).toBe(local);
  });

  test.each([
    { rule: "remote more than max drift ahead", l: ts(T), r: ts(T + 300_001, 0, remote), now: T, error: { type: "TimestampDriftError", now: T, next: T + 300_001 } },
    { rule: "local more than max drift ahead", l: ts(T + 300_001), r: ts(T, 0, remote), now: T, error: { type: "TimestampDriftError", now: T, next: T + 300_001 } },
    { rule: "shared millis at counter 65535", l: ts(T, 65535), r: ts(T, 1, remote), now: T, error: { type: "TimestampCounterOverflowError" } },
    { rule: "local at counter 65535", l: ts(T, 65535), r: ts(T - 1, 1, remote), now: T, error: { type: "TimestampCounterOverflowError" } },
    { rule: "remote at counter 65535", l: ts(T - 1), r: ts(T, 65535, remote), now: T, error: { type: "TimestampCounterOverflowError" } },
    { rule: "wall clock out of range", l: ts(T), r: ts(T, 0, remote), now: -5, error: { type: "TimestampTimeOutOfRangeError" } },
  ])("fails: $rule", ({ l, r, now, error }) => {
    expect(receiveTimestamp(at(now))(l, r)).toEqual({ ok: false, error });
  });

  test("after receiving, the next local send orders after the received change", () => {
    const deps = at(T);
    const received = ts(T + 2000, 17, remote);
    const clock = getOrThrow(receiveTimestamp(deps)(ts(T), received));
    const sent = getOrThrow(sendTimestamp(deps)(clock));
    expect(compareBytes(timestampToBytes(sent), timestampToBytes(received))).toBe(1);
  });
});
