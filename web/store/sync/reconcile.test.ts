// The device's side of reconciliation on the real store database in memory:
// the messages it starts with, its answers to the relay's ranges, and the
// writing of what the relay sends.
import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import { beforeAll, describe, expect, test } from "vitest";
import { createId, type Id } from "../core/id.ts";
import { getOrThrow } from "../core/result.ts";
import { sql } from "../core/sql.ts";
import { appOwner, loadSqlite, rowsOf } from "./apply-fixture.ts";
import { encryptDbChange } from "./protocol-change.ts";
import {
  createMessageBuilder,
  decodeProtocolMessage,
  encodeProtocolMessage,
  MessageType,
  ProtocolErrorCode,
  SubscriptionFlag,
  type CrdtMessage,
  type ProtocolMessage,
  type Range,
  type TimestampsRange,
} from "./protocol.ts";
import { device, nth, nthBytes, ownerBytes, randomBytes, recipeChange, symmetricCrypto, type Device } from "./reconcile-fixture.ts";
import {
  computeBuckets,
  createChangesMessage,
  createSubscribeMessage,
  createUnsubscribeMessage,
  handleRelayMessage,
  respondToRanges,
  type MessageBudgets,
  type RelayMessageResult,
} from "./reconcile.ts";
import {
  createTimestampStorage,
  getInsertStrategy,
  InfiniteUpperBound,
  RangeType,
  timestampToFingerprint,
  type Fingerprint,
  type RangeUpperBound,
} from "./timestamp-storage.ts";
import { bytesToTimestamp, createTimestamp, timestampToBytes, type Counter, type Millis, type NodeId, type TimestampBytes } from "./timestamp.ts";
import { memorySqlite } from "../core/sqlite-fixture.ts";
import { createTimestampStorageTables } from "./timestamp-storage.ts";
import { syncVectors } from "./vectors.fixture.ts";
import type { OwnerIdBytes } from "./owner.ts";

beforeAll(loadSqlite, 60_000);

const writeKey = appOwner.writeKey;
const getWriteKey = () => writeKey;

const subscribeOf = (d: Device, budgets?: MessageBudgets) => {
  const bytes = createSubscribeMessage({ storage: d.storage, ...(budgets ? { budgets } : {}) })(ownerBytes, SubscriptionFlag.Subscribe);
  if (bytes === null) throw new Error("no subscribe message");
  return decodeProtocolMessage(bytes) as Extract<ProtocolMessage, { type: 0 }>;
};

/** The relay's Response carrying these ranges and changes. */
const fromRelay = (ranges: readonly Range[], messages: readonly CrdtMessage[] = []) =>
  encodeProtocolMessage({ type: MessageType.Response, ownerId: ownerBytes, errorCode: ProtocolErrorCode.NoError, messages, ranges });

/** A device's Request as the relay would pass its content on to another device. */
const forwarded = (request: Uint8Array) => {
  const m = decodeProtocolMessage(request) as Extract<ProtocolMessage, { type: 0 }>;
  return fromRelay(m.ranges, m.messages);
};

const answer = async (d: Device, bytes: Uint8Array, options: { rangesMaxSize?: number; totalMaxSize?: number; getWriteKey?: () => undefined } = {}) => {
  const result = getOrThrow(await handleRelayMessage({ storage: d.storage })(bytes, { getWriteKey, ...options }));
  return result.type === "response" ? (decodeProtocolMessage(result.message) as Extract<ProtocolMessage, { type: 0 }>) : result.type;
};

const hex = (ts: readonly TimestampBytes[]) => ts.map((t) => bytesToHex(t));
const bound = (b: RangeUpperBound) => (b === InfiniteUpperBound ? "∞" : bytesToHex(b));
const fingerprintOf = (ts: readonly TimestampBytes[]): Fingerprint => {
  const out = new Uint8Array(12);
  for (const t of ts) timestampToFingerprint(t).forEach((byte, i) => (out[i]! ^= byte));
  return out as Fingerprint;
};
const range = (n: number) => Array.from({ length: n }, (_, i) => nthBytes(i));
const encrypted = (i: number, title = `relay ${i}`, id?: Id): CrdtMessage => {
  const { timestamp, change } = recipeChange(nth(i, 2), title, id);
  return { timestamp, change: encryptDbChange({ symmetricCrypto })({ timestamp, change }, appOwner.encryptionKey) };
};
const titles = (d: Device) => rowsOf(d.sqlite, sql`select title from recipes order by title;`).map((r) => r.title);

describe("buckets", () => {
  test.each([
    [32, [2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32]],
    [33, [3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33]],
    [50, [4, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35, 38, 41, 44, 47, 50]],
  ])("%i positions", (count, ends) => expect(getOrThrow(computeBuckets(count))).toEqual(ends));
  test("fewer than 32 cannot be split", () => expect(computeBuckets(31)).toEqual({ ok: false, error: { minCount: 32 } }));
});

describe("subscribe", () => {
  test.each([
    [0, [{ type: RangeType.Timestamps, count: 0, bound: "∞" }]],
    [31, [{ type: RangeType.Timestamps, count: 31, bound: "∞" }]],
  ])("an owner with %i timestamps lists them in one range", async (count, expected) => {
    const m = subscribeOf(await device({ count }));
    expect(m.writeKey).toBeNull();
    expect(m.subscriptionFlag).toBe(SubscriptionFlag.Subscribe);
    expect(m.ranges.map((r) => ({ type: r.type, count: r.type === RangeType.Timestamps ? r.timestamps.length : -1, bound: bound(r.upperBound) }))).toEqual(expected);
    if (count > 0) expect(hex((m.ranges[0] as TimestampsRange).timestamps)).toEqual(hex(range(count)));
  });

  test.each([
    [32, 2, 2],
    [33, 3, 2],
  ])("%i timestamps give 16 fingerprints, the first over %i, the others over %i", async (count, first, rest) => {
    const m = subscribeOf(await device({ count }));
    expect(m.ranges).toHaveLength(16);
    const ends = [first, ...Array.from({ length: 15 }, (_, i) => first + rest * (i + 1))];
    const all = range(count);
    m.ranges.forEach((r, i) => {
      expect(r.type).toBe(RangeType.Fingerprint);
      expect(bound(r.upperBound)).toBe(i === 15 ? "∞" : bytesToHex(all[ends[i]!]!));
      const from = i === 0 ? 0 : ends[i - 1]!;
      expect(r.type === RangeType.Fingerprint && bytesToHex(r.fingerprint)).toBe(bytesToHex(fingerprintOf(all.slice(from, ends[i]))));
    });
  });

  test("no message when the index cannot be read", async () => {
    const d = await device({ count: 3 });
    getOrThrow(d.sqlite.exec(sql`drop table quenli_timestamp;`));
    expect(createSubscribeMessage({ storage: d.storage })(ownerBytes)).toBeNull();
    expect(d.errors[0]).toMatchObject({ type: "SqliteError" });
  });

  test("unsubscribe carries the flag and nothing else", () => {
    expect(decodeProtocolMessage(createUnsubscribeMessage(ownerBytes))).toEqual({
      type: MessageType.Request,
      ownerId: ownerBytes,
      writeKey: null,
      subscriptionFlag: SubscriptionFlag.Unsubscribe,
      messages: [],
      ranges: [],
    });
  });
});

describe("answering the relay's ranges", () => {
  test("ranges that match everywhere give no reply", async () => {
    for (const count of [10, 100, 1000]) {
      const d = await device({ count });
      expect(await answer(d, fromRelay(subscribeOf(await device({ count })).ranges))).toBe("no-response");
    }
  });

  test("a list of exactly the device's timestamps is skipped", async () => {
    const d = await device({ count: 10 });
    expect(await answer(d, fromRelay([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: range(10) }]))).toBe("no-response");
  });

  test("a list with a timestamp the device lacks gets the device's own list, and its own missing ones as changes", async () => {
    const d = await device({ count: 10 });
    const theirs = [...range(10).filter((_, i) => i !== 3 && i !== 7), nthBytes(20, 9)].sort((a, b) => (bytesToHex(a) < bytesToHex(b) ? -1 : 1));
    const reply = await answer(d, fromRelay([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: theirs }]));
    if (typeof reply === "string") throw new Error(reply);
    expect(reply.writeKey).toEqual(writeKey);
    expect(reply.messages.map((m) => bytesToHex(timestampToBytes(m.timestamp)))).toEqual(hex([nthBytes(3), nthBytes(7)]));
    expect(reply.ranges).toHaveLength(1);
    expect(hex((reply.ranges[0] as TimestampsRange).timestamps)).toEqual(hex(range(10)));
  });

  test("a list that lacks some of the device's is answered with their changes only", async () => {
    const d = await device({ count: 10 });
    const reply = await answer(d, fromRelay([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: range(7) }]));
    if (typeof reply === "string") throw new Error(reply);
    expect(reply.ranges).toEqual([]);
    const peer = await device({ count: 7 });
    getOrThrow(await peer.storage.writeMessages(ownerBytes, reply.messages));
    expect(titles(peer)).toEqual(titles(d));
  });

  test("a mismatch on positions 40 to 59 is answered with the list of exactly those 20", async () => {
    const d = await device({ count: 100 });
    const all = range(100);
    const reply = await answer(
      d,
      fromRelay([
        { type: RangeType.Skip, upperBound: all[40]! },
        { type: RangeType.Fingerprint, upperBound: all[60]!, fingerprint: new Uint8Array(12) as Fingerprint },
        { type: RangeType.Skip, upperBound: InfiniteUpperBound },
      ]),
    );
    if (typeof reply === "string") throw new Error(reply);
    expect(reply.messages).toEqual([]);
    expect(reply.ranges.map((r) => [r.type, bound(r.upperBound)])).toEqual([
      [RangeType.Skip, bytesToHex(all[40]!)],
      [RangeType.Timestamps, bytesToHex(all[60]!)],
      [RangeType.Skip, "∞"],
    ]);
    expect(hex((reply.ranges[1] as TimestampsRange).timestamps)).toEqual(hex(all.slice(40, 60)));
  });

  test("no room to split: the pending skip, then the sum of the rest from the span's start", async () => {
    const d = await device({ count: 100 });
    const all = range(100);
    const ranges: Range[] = [
      { type: RangeType.Skip, upperBound: all[30]! },
      { type: RangeType.Fingerprint, upperBound: InfiniteUpperBound, fingerprint: new Uint8Array(12) as Fingerprint },
    ];
    const reply = await answer(d, fromRelay(ranges), { rangesMaxSize: 700 });
    if (typeof reply === "string") throw new Error(reply);
    expect(reply.ranges).toEqual([
      { type: RangeType.Skip, upperBound: all[30] },
      { type: RangeType.Fingerprint, upperBound: InfiniteUpperBound, fingerprint: fingerprintOf(all.slice(30)) },
    ]);
  });

  test("after a split and then no room to split, a peer that has nothing in the unsplit span still receives it", async () => {
    const a = await device({ count: 100 });
    const peer = await device({ count: 40 });
    const all = range(100);
    const zero = new Uint8Array(12) as Fingerprint;
    // Room for the first split only: the second span is summed up from its start.
    const start = getOrThrow(
      await handleRelayMessage({ storage: a.storage })(
        fromRelay([
          { type: RangeType.Fingerprint, upperBound: all[40]!, fingerprint: zero },
          { type: RangeType.Fingerprint, upperBound: InfiniteUpperBound, fingerprint: zero },
        ]),
        { getWriteKey, rangesMaxSize: 1000 },
      ),
    );
    if (start.type !== "response") throw new Error(start.type);
    // The conversation as the relay would carry it, until one side has nothing to say.
    const budgets = { rangesMaxSize: 2000, totalMaxSize: 3000 };
    let next: Uint8Array | null = start.message;
    let [speaker, listener] = [peer, a];
    for (let turn = 0; next !== null && turn < 100; turn++) {
      const result: RelayMessageResult = getOrThrow(await handleRelayMessage({ storage: speaker.storage })(forwarded(next), { getWriteKey, ...budgets }));
      next = result.type === "response" ? result.message : null;
      [speaker, listener] = [listener, speaker];
    }
    expect(next).toBeNull();
    expect(peer.storage.getSize(ownerBytes)).toBe(100);
    expect(titles(peer)).toEqual(titles(a));
  });

  test("an owner without write key answers nothing", async () => {
    const d = await device({ count: 10 });
    expect(await answer(d, fromRelay([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: [] }]), { getWriteKey: () => undefined })).toBe("no-response");
  });

  test("a failed index read fails the step and answers nothing", async () => {
    const d = await device({ count: 40 });
    const builder = createMessageBuilder(ownerBytes, { messageType: MessageType.Request, writeKey });
    const broken = { ...d.storage, iterate: () => false };
    expect(respondToRanges({ storage: broken })([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: [] }], builder, ownerBytes)).toEqual({
      ok: false,
      error: ProtocolErrorCode.SyncError,
    });
    const unreadable = { ...d.storage, readDbChange: () => null };
    expect(respondToRanges({ storage: unreadable })([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: [] }], builder, ownerBytes).ok).toBe(false);
  });

  test("a change the index holds without history rows is a fault, reported as invalid data", async () => {
    const d = await device({ count: 5 });
    getOrThrow(d.sqlite.exec(sql`delete from quenli_history;`));
    const result = await handleRelayMessage({ storage: d.storage })(fromRelay([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: [] }]), { getWriteKey });
    expect(result).toMatchObject({ ok: false, error: { type: "ProtocolInvalidDataError", error: { error: { message: "Every timestamp must have rows" } } } });
  });
});

describe("local changes", () => {
  const owner = { id: appOwner.id, encryptionKey: appOwner.encryptionKey, writeKey };
  const fifty = Array.from({ length: 50 }, (_, i) => recipeChange(nth(i), `recipe ${i} ${"x".repeat(40)}`));

  test("all that fit go in one message with the write key and no ranges", () => {
    const m = decodeProtocolMessage(createChangesMessage({ symmetricCrypto, randomBytes })(owner, fifty)) as Extract<ProtocolMessage, { type: 0 }>;
    expect(m.writeKey).toEqual(writeKey);
    expect(m.subscriptionFlag).toBe(SubscriptionFlag.None);
    expect(m.messages).toHaveLength(50);
    expect(m.ranges).toEqual([]);
  });

  test("an oversized mutation sends what fits plus a random fingerprint over everything", async () => {
    const bytes = createChangesMessage({ symmetricCrypto, randomBytes, budgets: { totalMaxSize: 2000, rangesMaxSize: 30_000 } })(owner, fifty);
    expect(bytes.length).toBeLessThanOrEqual(2000);
    const m = decodeProtocolMessage(bytes) as Extract<ProtocolMessage, { type: 0 }>;
    expect(m.messages.length).toBeGreaterThan(0);
    expect(m.messages.length).toBeLessThan(50);
    expect(m.messages.map((x) => x.timestamp)).toEqual(fifty.slice(0, m.messages.length).map((x) => x.timestamp));
    expect(m.ranges).toMatchObject([{ type: RangeType.Fingerprint, upperBound: InfiniteUpperBound }]);
    const peer = await device();
    getOrThrow(await peer.storage.writeMessages(ownerBytes, m.messages));
    expect(peer.storage.getSize(ownerBytes)).toBe(m.messages.length);
  });
});

describe("storing what the relay sends", () => {
  test("a batch is written with its history and index, the clock advances, and the pages are told", async () => {
    const d = await device();
    const batch = [encrypted(1), encrypted(2)];
    expect(await answer(d, fromRelay([], batch))).toBe("no-response");
    expect(titles(d)).toEqual(["relay 1", "relay 2"]);
    expect(d.storage.getSize(ownerBytes)).toBe(2);
    expect(d.received()).toBe(1);
    const clock = rowsOf(d.sqlite, sql`select clock from quenli_config;`)[0]!.clock as Uint8Array;
    expect(bytesToTimestamp(clock).millis).toBeGreaterThanOrEqual(nth(2).millis);
  });

  test("one change with a flipped byte keeps out the whole batch, tells no page and reports the error", async () => {
    const d = await device();
    const bad = encrypted(2);
    const flipped = bad.change.slice();
    flipped[flipped.length - 1]! ^= 1;
    expect(await answer(d, fromRelay([], [encrypted(1), { ...bad, change: flipped }, encrypted(3)]))).toBe("no-response");
    expect(titles(d)).toEqual([]);
    expect(d.storage.getSize(ownerBytes)).toBe(0);
    expect(d.received()).toBe(0);
    expect(d.errors.map((e) => e.type)).toEqual(["SymmetricCryptoDecryptError"]);
  });

  // A device whose clock runs fast, behind a relay that does not refuse its changes.
  const ahead = (ms: number, title: string): CrdtMessage => {
    const timestamp = createTimestamp({ millis: (Date.now() + ms) as Millis, counter: 0 as Counter, nodeId: "00000000000000f0" as NodeId });
    const { change } = recipeChange(timestamp, title);
    return { timestamp, change: encryptDbChange({ symmetricCrypto })({ timestamp, change }, appOwner.encryptionKey) };
  };

  test.each([
    ["a day ahead", 86_400_000, ["relay 1", "relay 3"]],
    ["301 s ahead", 301_000, ["relay 1", "relay 3"]],
    ["240 s ahead", 240_000, ["fast", "relay 1", "relay 3"]],
  ])("a change %s keeps none of the rest of its batch out", async (_, ms, expected) => {
    const d = await device();
    expect(await answer(d, fromRelay([], [encrypted(1), encrypted(3), ahead(ms, "fast")]))).toBe("no-response");
    expect(titles(d)).toEqual(expected);
    expect(d.storage.getSize(ownerBytes)).toBe(expected.length);
    expect(d.received()).toBe(1);
    expect(d.errors.map((e) => e.type)).toEqual(expected.length === 2 ? ["TimestampDriftError"] : []);
    const clock = rowsOf(d.sqlite, sql`select clock from quenli_config;`)[0]!.clock as Uint8Array;
    expect(bytesToTimestamp(clock).millis).toBeLessThan(Date.now() + 300_000);
  });

  test("a far-future change among the relay's lists is answered, and the exchange ends", async () => {
    const d = await device({ count: 3 });
    const future = ahead(86_400_000, "fast");
    // The relay lists what it holds and sends what the device lacks, the future change among them.
    const first = await answer(
      d,
      fromRelay([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: [...range(3), timestampToBytes(future.timestamp)] }], [future]),
    );
    // The device lists its own three; the relay, lacking none of them, sends the
    // future change once more without ranges, and nothing is asked again.
    if (typeof first === "string") throw new Error(`expected a reply, got ${first}`);
    expect(first.messages).toEqual([]);
    expect(first.ranges.map((r) => (r.type === RangeType.Timestamps ? hex(r.timestamps) : r.type))).toEqual([hex(range(3))]);
    expect(await answer(d, fromRelay([], [future]))).toBe("no-response");
    expect(d.storage.getSize(ownerBytes)).toBe(3);
    expect(d.errors.map((e) => e.type)).toEqual(["TimestampDriftError", "TimestampDriftError"]);
  });

  test("a change sealed under another timestamp than it arrives under is refused", async () => {
    const d = await device();
    const moved = { ...encrypted(1), timestamp: nth(5, 2) };
    expect(await answer(d, fromRelay([], [moved]))).toBe("no-response");
    expect(d.errors.map((e) => e.type)).toEqual(["ProtocolTimestampMismatchError"]);
  });

  test("a broadcast is stored and never answered", async () => {
    const d = await device();
    const bytes = encodeProtocolMessage({ type: MessageType.Broadcast, ownerId: ownerBytes, messages: [encrypted(1)] });
    expect(await answer(d, bytes)).toBe("broadcast");
    expect(titles(d)).toEqual(["relay 1"]);
  });

  test("an owner not in use writes nothing", async () => {
    const d = await device();
    d.inUse = false;
    expect(await answer(d, fromRelay([], [encrypted(1)]))).toBe("no-response");
    expect(titles(d)).toEqual([]);
  });

  test.each([
    [ProtocolErrorCode.WriteKeyError, "ProtocolWriteKeyError"],
    [ProtocolErrorCode.QuotaError, "ProtocolQuotaError"],
    [ProtocolErrorCode.SyncError, "ProtocolSyncError"],
  ])("relay error code %i is the error %s", async (errorCode, type) => {
    const d = await device();
    const bytes = encodeProtocolMessage({ type: MessageType.Response, ownerId: ownerBytes, errorCode, messages: [], ranges: [] });
    expect(await handleRelayMessage({ storage: d.storage })(bytes, { getWriteKey })).toEqual({ ok: false, error: { type, ownerId: appOwner.id } });
  });

  test("truncated bytes are invalid data", async () => {
    const d = await device();
    const bytes = fromRelay([], [encrypted(1)]).slice(0, 30);
    expect(await handleRelayMessage({ storage: d.storage })(bytes, { getWriteKey })).toMatchObject({ ok: false, error: { type: "ProtocolInvalidDataError", data: bytes } });
  });

  test("batches are written one after another in arrival order", async () => {
    const d = await device();
    const id = createId();
    const first = d.storage.writeMessages(ownerBytes, [encrypted(1, "first", id)]);
    const second = d.storage.writeMessages(ownerBytes, [encrypted(1, "second", id)]);
    await Promise.all([first, second]);
    // Equal timestamps: the first writer stays.
    expect(titles(d)).toEqual(["first"]);
  });
});

describe("the relay's responder vectors, answered by the device", () => {
  test.each(syncVectors.responder.map((v) => [v.name, v] as const))("%s", async (_, vector) => {
    const sqlite = await memorySqlite();
    getOrThrow(createTimestampStorageTables({ sqlite }));
    const index = createTimestampStorage({ sqlite, random: { next: Math.random } }, { onStorageError: (e) => { throw new Error(JSON.stringify(e)); } });
    const own = new Map(vector.input.own.map((o) => [o.timestamp, hexToBytes(o.change)]));
    const request = decodeProtocolMessage(hexToBytes(vector.input.request)) as Extract<ProtocolMessage, { type: 0 }>;
    const owner = request.ownerId as OwnerIdBytes;
    let first: TimestampBytes | null = null;
    let last: TimestampBytes | null = null;
    for (const t of [...own.keys()].map((k) => hexToBytes(k) as TimestampBytes)) {
      const [strategy, f, l] = getInsertStrategy(t, first ?? t, last ?? t);
      [first, last] = [f, l];
      getOrThrow(index.insertTimestamp(owner, t, strategy));
    }
    const storage = { ...index, readDbChange: (_o: OwnerIdBytes, t: TimestampBytes) => own.get(bytesToHex(t)) ?? null };
    // The relay answers with a Response; the same builder type makes the bytes comparable.
    const builder = createMessageBuilder(owner, {
      messageType: MessageType.Response,
      errorCode: ProtocolErrorCode.NoError,
      totalMaxSize: vector.input.totalMaxSize,
      rangesMaxSize: vector.input.rangesMaxSize,
    });
    const added = getOrThrow(respondToRanges({ storage })(request.ranges, builder, owner));
    expect(added ? bytesToHex(builder.unwrap()) : null).toBe(vector.expected);
  });
});

describe("replies that fill the whole message", () => {
  // An index of `count` timestamps 1 ms apart from one device; the change at position i reads as `change(i)`.
  const indexOf = async (count: number, change: (position: number) => Uint8Array) => {
    const sqlite = await memorySqlite();
    getOrThrow(createTimestampStorageTables({ sqlite }));
    const index = createTimestampStorage({ sqlite, random: { next: Math.random } }, { onStorageError: (e) => { throw new Error(JSON.stringify(e)); } });
    const stamp = (i: number) => timestampToBytes(createTimestamp({ millis: (1_000 + i) as Millis, counter: 0 as Counter, nodeId: "0000000000000001" as NodeId }));
    let first: TimestampBytes | null = null;
    let last: TimestampBytes | null = null;
    for (let i = 0; i < count; i++) {
      const t = stamp(i);
      const [strategy, f, l] = getInsertStrategy(t, first ?? t, last ?? t);
      [first, last] = [f, l];
      getOrThrow(index.insertTimestamp(ownerBytes, t, strategy));
    }
    const readDbChange = (_: OwnerIdBytes, t: TimestampBytes) => change(bytesToTimestamp(t).millis - 1_000);
    return { storage: { ...index, readDbChange }, stamp };
  };
  const other = (millis: number) =>
    timestampToBytes(createTimestamp({ millis: millis as Millis, counter: 0 as Counter, nodeId: "0000000000000009" as NodeId }));
  const rangePart = (bytes: Uint8Array) => {
    const m = decodeProtocolMessage(bytes) as Extract<ProtocolMessage, { type: 0 }>;
    return bytes.length - encodeProtocolMessage({ ...m, ranges: [] }).length;
  };
  const respond = (storage: Awaited<ReturnType<typeof indexOf>>["storage"], ranges: readonly Range[]) => {
    const builder = createMessageBuilder(ownerBytes, { messageType: MessageType.Request, writeKey });
    const added = getOrThrow(respondToRanges({ storage })(ranges, builder, ownerBytes));
    return added ? builder.unwrap() : null;
  };

  // A first span whose changes fill the message to within a split's size, then
  // differing spans: for some sizes of its last change the next split used to
  // pass 1,000,000 bytes.
  test("a split after a full message closes with a fingerprint instead", async () => {
    const filled = 70;
    let last = 20_000;
    const { storage, stamp } = await indexOf(filled + 160, (i) => new Uint8Array(i === filled - 1 ? last : 14_000).fill(7));
    const ranges: Range[] = [{ type: RangeType.Timestamps, upperBound: stamp(filled), timestamps: [other(1)] }];
    for (const b of [filled + 40, filled + 80, filled + 120])
      ranges.push({ type: RangeType.Fingerprint, upperBound: stamp(b), fingerprint: new Uint8Array(12) as Fingerprint });
    ranges.push({ type: RangeType.Fingerprint, upperBound: InfiniteUpperBound, fingerprint: new Uint8Array(12) as Fingerprint });
    // The reply with a short last change, then last changes that leave every room from 0 to 800 bytes.
    const baseline = respond(storage, ranges)!.length;
    const start = last;
    for (let room = 800; room >= 0; room -= 40) {
      last = start + 1_000_000 - baseline - room;
      const reply = respond(storage, ranges);
      expect(reply).not.toBeNull();
      expect(reply!.length).toBeLessThanOrEqual(1_000_000);
      const decoded = decodeProtocolMessage(reply!) as Extract<ProtocolMessage, { type: 0 }>;
      expect(decoded.ranges.at(-1)?.upperBound).toBe(InfiniteUpperBound);
    }
  });

  test("generated requests of every kind are answered within both limits", async () => {
    let seed = 56;
    const next = (n: number) => {
      seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31;
      return seed % n;
    };
    for (let round = 0; round < 6; round++) {
      const count = next(2_000);
      const change = new Uint8Array(10 + next(30_000)).fill(3);
      const { storage } = await indexOf(count, () => change);
      const cuts = [...new Set(Array.from({ length: next(1_500) }, () => 1 + next(count + 1_100)))].sort((a, b) => a - b);
      let low = 0;
      const ranges: Range[] = [...cuts, null].map((cut) => {
        const upperBound = cut === null ? InfiniteUpperBound : other(cut);
        const high = cut ?? low + 50;
        const kind = next(3);
        const timestamps: TimestampBytes[] = [];
        for (let m = low; m < high && timestamps.length < 40; m += 1 + next(4)) timestamps.push(other(m));
        low = high;
        if (kind === 0) return { type: RangeType.Skip, upperBound };
        if (kind === 1) return { type: RangeType.Fingerprint, upperBound, fingerprint: randomBytes.create(12) as Fingerprint };
        return { type: RangeType.Timestamps, upperBound, timestamps };
      });
      const reply = respond(storage, ranges);
      if (reply === null) continue;
      expect(reply.length).toBeLessThanOrEqual(1_000_000);
      expect(rangePart(reply)).toBeLessThanOrEqual(30_000);
    }
  });
});
