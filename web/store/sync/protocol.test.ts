import { bytesToHex, hexToBytes } from "@noble/hashes/utils.js";
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import type { OwnerIdBytes, OwnerWriteKey } from "./owner.ts";
import {
  createBuffer,
  createMessageBuilder,
  createTimestampsBlock,
  decodeProtocolMessage,
  decodeReceivedHeader,
  decodeVarint,
  encodeProtocolMessage,
  encodeVarint,
  MessageType,
  ProtocolDecodeError,
  ProtocolErrorCode,
  SubscriptionFlag,
  type ProtocolMessage,
  type Range,
} from "./protocol.ts";
import { InfiniteUpperBound, RangeType, type Fingerprint, type RangeUpperBound } from "./timestamp-storage.ts";
import { bytesToTimestamp, createTimestamp, timestampToBytes, type Millis, type NodeId, type Counter, type TimestampBytes } from "./timestamp.ts";
import { syncVectors, type MessageJson } from "./vectors.fixture.ts";

const hexBound = (bound: string | null) => (bound === null ? InfiniteUpperBound : (hexToBytes(bound) as TimestampBytes));
const boundHex = (bound: Range["upperBound"]) => (bound === InfiniteUpperBound ? null : bytesToHex(bound));

const messageFromJson = (json: MessageJson): ProtocolMessage => {
  const ownerId = hexToBytes(json.ownerId) as OwnerIdBytes;
  const messages = json.messages.map((m) => ({
    timestamp: bytesToTimestamp(hexToBytes(m.timestamp)),
    change: hexToBytes(m.change),
  }));
  const ranges = (json.ranges ?? []).map((r): Range => {
    const upperBound = hexBound(r.upperBound);
    if (r.type === RangeType.Skip) return { type: r.type, upperBound };
    if (r.type === RangeType.Fingerprint)
      return { type: r.type, upperBound, fingerprint: hexToBytes(r.fingerprint) as Fingerprint };
    return { type: r.type, upperBound, timestamps: r.timestamps.map((t) => hexToBytes(t) as TimestampBytes) };
  });
  if (json.type === MessageType.Request)
    return {
      type: json.type,
      ownerId,
      writeKey: json.writeKey ? (hexToBytes(json.writeKey) as OwnerWriteKey) : null,
      subscriptionFlag: json.subscriptionFlag ?? SubscriptionFlag.None,
      messages,
      ranges,
    };
  if (json.type === MessageType.Response)
    return { type: json.type, ownerId, errorCode: json.errorCode ?? ProtocolErrorCode.NoError, messages, ranges };
  return { type: json.type, ownerId, messages };
};

const messageToJson = (message: ProtocolMessage): MessageJson => {
  const base = {
    type: message.type,
    ownerId: bytesToHex(message.ownerId),
    messages: message.messages.map((m) => ({
      timestamp: bytesToHex(timestampToBytes(m.timestamp)),
      change: bytesToHex(m.change),
    })),
  };
  if (message.type === MessageType.Broadcast) return base;
  const ranges = message.ranges.map((r) =>
    r.type === RangeType.Skip
      ? { type: r.type, upperBound: boundHex(r.upperBound) }
      : r.type === RangeType.Fingerprint
        ? { type: r.type, upperBound: boundHex(r.upperBound), fingerprint: bytesToHex(r.fingerprint) }
        : { type: r.type, upperBound: boundHex(r.upperBound), timestamps: r.timestamps.map(bytesToHex) },
  );
  return message.type === MessageType.Request
    ? {
        ...base,
        writeKey: message.writeKey ? bytesToHex(message.writeKey) : null,
        subscriptionFlag: message.subscriptionFlag,
        ranges,
      }
    : { ...base, errorCode: message.errorCode, ranges };
};

const decodeFault = (run: () => unknown): string => {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(ProtocolDecodeError);
    return (error as Error).message;
  }
  throw new Error("no fault");
};

describe("varints", () => {
  test.each(syncVectors.varint)("$name", ({ input, expected }) => {
    const buffer = createBuffer(hexToBytes(input.bytes));
    if (expected.error !== null) {
      expect(decodeFault(() => decodeVarint(buffer))).toBe(expected.error);
      return;
    }
    const before = buffer.getLength();
    expect(decodeVarint(buffer)).toBe(expected.value);
    expect(before - buffer.getLength()).toBe(expected.length);
    if (expected.canonical) expect(bytesToHex(encodeVarint(expected.value!))).toBe(input.bytes);
  });

  test("every safe integer comes back", () => {
    fc.assert(
      fc.property(fc.maxSafeNat(), (n) => {
        expect(decodeVarint(createBuffer(encodeVarint(n)))).toBe(n);
      }),
    );
  });
});

describe("timestamps blocks", () => {
  test.each(syncVectors.timestampsBlock)("$name", ({ input, expected }) => {
    const block = createTimestampsBlock();
    for (const t of input.timestamps) block.add(createTimestamp(t as { millis: Millis; counter: Counter; nodeId: NodeId }));
    if (input.infinite) block.addInfinite();
    const buffer = createBuffer();
    block.append(buffer);
    expect(bytesToHex(buffer.unwrap())).toBe(expected);
    expect(block.getLength()).toBe(buffer.getLength());
  });

  test("a timestamp before the previous millis is the caller's fault", () => {
    const block = createTimestampsBlock();
    block.add(createTimestamp({ millis: 5 as Millis }));
    expect(() => block.add(createTimestamp({ millis: 4 as Millis }))).toThrow("The delta must be NonNegativeInt");
  });
});

describe("messages", () => {
  const vectors = [...syncVectors.message, ...syncVectors.randomMessage];

  test.each(vectors)("encodes $name", ({ input, expected }) => {
    expect(bytesToHex(encodeProtocolMessage(messageFromJson(input)))).toBe(expected);
  });

  test.each(vectors)("decodes $name", ({ input, expected }) => {
    expect(messageToJson(decodeProtocolMessage(hexToBytes(expected)))).toEqual(messageToJson(messageFromJson(input)));
  });

  test.each(syncVectors.malformedMessage)("malformed: $name", ({ input, expected }) => {
    const bytes = hexToBytes(input.bytes);
    if (expected.decodeError === null) expect(() => decodeProtocolMessage(bytes)).not.toThrow();
    else expect(decodeFault(() => decodeProtocolMessage(bytes))).toBe(expected.decodeError);
  });

  // The relay's answers are ordinary messages: they read and write back byte for byte.
  test.each(syncVectors.responder)("responder case reads back: $name", ({ input, expected }) => {
    for (const hex of [input.request, ...(expected === null ? [] : [expected])])
      expect(bytesToHex(encodeProtocolMessage(decodeProtocolMessage(hexToBytes(hex))))).toBe(hex);
  });

  test("the subscribe example starts 01, owner, 00, 00, 01, 00", () => {
    const owner = hexToBytes("0f".repeat(16)) as OwnerIdBytes;
    const builder = createMessageBuilder(owner, { messageType: MessageType.Request, subscriptionFlag: SubscriptionFlag.Subscribe });
    expect(bytesToHex(builder.unwrap())).toBe(`01${"0f".repeat(16)}00000100`);
  });
});

// Messages in the shape the builder can write: ascending timestamps, ascending bounds, the last infinite.
const timestampArb = fc
  .record({
    millis: fc.integer({ min: 0, max: 2 ** 48 - 2 }),
    counter: fc.integer({ min: 0, max: 65535 }),
    nodeId: fc.constantFrom("a1b2c3d4e5f60718", "0000000000000001", "ffffffffffffffff"),
  })
  .map((t) => timestampToBytes(t as { millis: Millis; counter: Counter; nodeId: NodeId }));
const sortedTimestamps = (max: number) =>
  fc.uniqueArray(timestampArb, { maxLength: max, selector: bytesToHex }).map((list) => list.sort((a, b) => (bytesToHex(a) < bytesToHex(b) ? -1 : 1)));
const bytesArb = (max: number) => fc.uint8Array({ maxLength: max });
const rangesArb = fc
  .tuple(sortedTimestamps(5), fc.array(fc.integer({ min: 0, max: 2 }), { minLength: 6, maxLength: 6 }), fc.array(sortedTimestamps(4), { minLength: 6, maxLength: 6 }), fc.uint8Array({ minLength: 12, maxLength: 12 }))
  .map(([bounds, types, lists, fingerprint]) =>
    [...bounds, InfiniteUpperBound as RangeUpperBound].map((upperBound, i): Range => {
      const type = types[i]!;
      if (type === RangeType.Skip) return { type, upperBound };
      if (type === RangeType.Fingerprint) return { type, upperBound, fingerprint: fingerprint as Fingerprint };
      return { type: RangeType.Timestamps, upperBound, timestamps: lists[i]! };
    }),
  );
const messagesArb = fc
  .tuple(sortedTimestamps(4), fc.array(bytesArb(40), { minLength: 4, maxLength: 4 }))
  .map(([timestamps, changes]) => timestamps.map((t, i) => ({ timestamp: bytesToTimestamp(t), change: changes[i]! })));
const ownerArb = fc.uint8Array({ minLength: 16, maxLength: 16 }).map((b) => b as OwnerIdBytes);
const messageArb: fc.Arbitrary<ProtocolMessage> = fc.oneof(
  fc.record({
    type: fc.constant(MessageType.Request),
    ownerId: ownerArb,
    writeKey: fc.option(fc.uint8Array({ minLength: 16, maxLength: 16 }).map((b) => b as OwnerWriteKey)),
    subscriptionFlag: fc.constantFrom(0, 1, 2) as fc.Arbitrary<SubscriptionFlag>,
    messages: messagesArb,
    ranges: fc.option(rangesArb).map((r) => r ?? []),
  }),
  fc.record({
    type: fc.constant(MessageType.Response),
    ownerId: ownerArb,
    errorCode: fc.constantFrom(0, 1, 2, 3, 4) as fc.Arbitrary<ProtocolErrorCode>,
    messages: messagesArb,
    ranges: fc.option(rangesArb).map((r) => r ?? []),
  }),
  fc.record({ type: fc.constant(MessageType.Broadcast), ownerId: ownerArb, messages: messagesArb }),
);

describe("decoding", () => {
  test("decode after encode gives the message back", () => {
    fc.assert(
      fc.property(messageArb, (message) => {
        expect(messageToJson(decodeProtocolMessage(encodeProtocolMessage(message)))).toEqual(messageToJson(message));
      }),
    );
  });

  const onlyDecodeFaults = (bytes: Uint8Array) => {
    try {
      decodeProtocolMessage(bytes);
    } catch (error) {
      expect(error).toBeInstanceOf(ProtocolDecodeError);
    }
  };

  test("random bytes fail only with the decode fault", () => {
    fc.assert(fc.property(fc.uint8Array({ maxLength: 200 }), (bytes) => onlyDecodeFaults(Uint8Array.of(1, ...bytes))));
  });

  test("mutated messages fail only with the decode fault", () => {
    fc.assert(
      fc.property(messageArb, fc.nat(), fc.integer({ min: 0, max: 255 }), fc.nat(), (message, at, byte, cut) => {
        const bytes = encodeProtocolMessage(message);
        const mutated = bytes.slice();
        mutated[at % bytes.length] = byte;
        onlyDecodeFaults(mutated);
        onlyDecodeFaults(bytes.subarray(0, cut % bytes.length));
      }),
    );
  });
});

describe("message builder", () => {
  const owner = new Uint8Array(16) as OwnerIdBytes;
  const t = (millis: number) => timestampToBytes(createTimestamp({ millis: millis as Millis }));
  const fingerprint = new Uint8Array(12) as Fingerprint;

  test.each([
    [
      "a range in a broadcast",
      () => createMessageBuilder(owner, { messageType: MessageType.Broadcast }).addRange({ type: RangeType.Skip, upperBound: InfiniteUpperBound }),
      "Cannot add a range into broadcast message",
    ],
    [
      "a range after the infinite one",
      () => {
        const b = createMessageBuilder(owner, { messageType: MessageType.Request });
        b.addRange({ type: RangeType.Skip, upperBound: InfiniteUpperBound });
        b.addRange({ type: RangeType.Skip, upperBound: InfiniteUpperBound });
      },
      "Cannot add a range after an InfiniteUpperBound range",
    ],
    [
      "unwrap with a finite last bound",
      () => {
        const b = createMessageBuilder(owner, { messageType: MessageType.Request });
        b.addRange({ type: RangeType.Skip, upperBound: t(5) });
        b.unwrap();
      },
      "The last range's upperBound must be InfiniteUpperBound",
    ],
    [
      "a change over the total size",
      () =>
        createMessageBuilder(owner, { messageType: MessageType.Request, totalMaxSize: 100 }).addMessage({
          timestamp: createTimestamp(),
          change: new Uint8Array(100),
        }),
      "the message is too big",
    ],
    [
      "a range over the total size",
      () =>
        createMessageBuilder(owner, { messageType: MessageType.Request, totalMaxSize: 40 }).addRange({
          type: RangeType.Fingerprint,
          upperBound: InfiniteUpperBound,
          fingerprint,
        }),
      "the range 1 is too big",
    ],
  ])("%s fails", (_name, run, message) => {
    expect(run).toThrow(message);
  });

  test("the estimates admit exactly up to the limits", () => {
    const b = createMessageBuilder(owner, { messageType: MessageType.Response, errorCode: 0, totalMaxSize: 200, rangesMaxSize: 900 });
    // Header 19 bytes and an empty block: 20; a change costs 30 + 8 + 22 + its length.
    expect(b.getSize()).toBe(20);
    expect(b.canAddMessage({ timestamp: createTimestamp(), change: new Uint8Array(200 - 20 - 60) })).toBe(true);
    expect(b.canAddMessage({ timestamp: createTimestamp(), change: new Uint8Array(200 - 20 - 59) })).toBe(false);
    // A split needs 800 bytes of the range budget and of the whole message.
    expect(b.canSplitRange()).toBe(false);
    b.addRange({ type: RangeType.Fingerprint, upperBound: t(1), fingerprint });
    // Ranges: bounds block (count 1, millis, counter pair, node pair: 13), a type byte, 12 bytes, 22 kept.
    expect(b.getSize()).toBe(20 + 13 + 1 + 12 + 22);
    expect(b.canSplitRange()).toBe(false);
    const roomy = createMessageBuilder(owner, { messageType: MessageType.Response, errorCode: 0, totalMaxSize: 20 + 800, rangesMaxSize: 800 });
    expect(roomy.canSplitRange()).toBe(true);
    roomy.addRange({ type: RangeType.Skip, upperBound: t(1) });
    // Either limit alone stops it.
    expect(roomy.canSplitRange()).toBe(false);
    const block = createTimestampsBlock();
    expect(b.canAddTimestampsRangeAndMessage(block, null)).toBe(48 + 1 + 50 <= 900);
    expect(b.canAddTimestampsRangeAndMessage(block, { timestamp: createTimestamp(), change: new Uint8Array(50) })).toBe(false);
  });
});

describe("received header", () => {
  const owner = hexToBytes("0f".repeat(16)) as OwnerIdBytes;
  const read = (bytes: Uint8Array, version?: number) => decodeReceivedHeader(createBuffer(bytes), version);
  const response = (code: number) => createMessageBuilder(owner, { messageType: MessageType.Response, errorCode: code as ProtocolErrorCode }).unwrap();

  test.each([
    [ProtocolErrorCode.WriteKeyError, "ProtocolWriteKeyError"],
    [ProtocolErrorCode.WriteError, "ProtocolWriteError"],
    [ProtocolErrorCode.QuotaError, "ProtocolQuotaError"],
    [ProtocolErrorCode.SyncError, "ProtocolSyncError"],
  ])("error code %i gives %s", (code, type) => {
    expect(read(response(code))).toEqual({ ok: false, error: { type, ownerId: "Dw8PDw8PDw8PDw8PDw8PDw" } });
  });

  test("no error reads on; a broadcast too", () => {
    expect(read(response(0))).toEqual({ ok: true, value: { ownerId: "Dw8PDw8PDw8PDw8PDw8PDw", messageType: MessageType.Response } });
    const broadcast = createMessageBuilder(owner, { messageType: MessageType.Broadcast }).unwrap();
    expect(read(broadcast)).toMatchObject({ ok: true, value: { messageType: MessageType.Broadcast } });
  });

  test("a newer version is a version error with the device as initiator", () => {
    const v2 = createMessageBuilder(owner, { messageType: MessageType.Response, errorCode: 0, version: 2 }).unwrap();
    expect(read(v2)).toEqual({ ok: false, error: { type: "ProtocolVersionError", version: 2, isInitiator: true, ownerId: "Dw8PDw8PDw8PDw8PDw8PDw" } });
    expect(read(response(0), 2)).toMatchObject({ ok: false, error: { version: 1, isInitiator: false } });
  });

  test.each([
    ["a request", createMessageBuilder(owner, { messageType: MessageType.Request }).unwrap(), "Invalid MessageType"],
    ["error code 5", Uint8Array.of(...response(0).subarray(0, 18), 5, 0), "Invalid ProtocolErrorCode: 5"],
  ])("%s is a decode fault", (_name, bytes, cause) => {
    expect(decodeFault(() => read(bytes))).toBe(cause);
  });
});
