// The connection against the real relay, over `ws` sockets.
import { afterEach, describe, expect, test } from "vitest";
import WebSocket from "ws";
import type { OwnerIdBytes } from "./owner.ts";
import { createMessageBuilder, createTimestampsBlock, decodeProtocolMessage, MessageType, SubscriptionFlag } from "./protocol.ts";
import { relayBuilt, startRelay, type RelayFixture } from "./relay-fixture.ts";
import { globalTimers } from "./retry.ts";
import { InfiniteUpperBound, RangeType } from "./timestamp-storage.ts";
import { createTimestamp, type Millis } from "./timestamp.ts";
import { createWebSocket, type WebSocketCloseEvent, type WebSocketError, type WebSocketLike } from "./websocket.ts";

const owner = new Uint8Array(16).fill(3) as OwnerIdBytes;

// Claims a timestamp the relay lacks, so the relay answers with its own list.
const subscribe = () => {
  const builder = createMessageBuilder(owner, { messageType: MessageType.Request, subscriptionFlag: SubscriptionFlag.Subscribe });
  const block = createTimestampsBlock();
  block.add(createTimestamp({ millis: 1_700_000_000_000 as Millis }));
  builder.addRange({ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: block });
  return builder.unwrap();
};

const connectTo = (url: string) => {
  const events: string[] = [];
  const messages: Uint8Array[] = [];
  const errors: WebSocketError[] = [];
  const closes: WebSocketCloseEvent[] = [];
  let sockets = 0;
  const addresses: string[] = [];
  const connection = createWebSocket({
    createSocket: (address, protocols) => {
      sockets++;
      addresses.push(address);
      return new WebSocket(address, protocols) as unknown as WebSocketLike;
    },
    random: { next: Math.random },
    timers: globalTimers,
  })(url, {
    onOpen: () => events.push("open"),
    onClose: (event) => closes.push(event),
    onError: (error) => errors.push(error),
    onMessage: (data) => messages.push(data),
    retryOptions: { initialDelay: "20ms", maxDelay: "100ms" },
  });
  return { connection, events, messages, errors, closes, addresses, sockets: () => sockets };
};

const until = async (condition: () => boolean, what: string) => {
  for (let i = 0; i < 400 && !condition(); i++) await new Promise((resolve) => setTimeout(resolve, 25));
  if (!condition()) throw new Error(`timed out waiting for ${what}`);
};

describe.skipIf(!relayBuilt())("the real relay", () => {
  let relay: RelayFixture | undefined;
  afterEach(async () => {
    await relay?.remove();
    relay = undefined;
  });

  test("a subscribe is answered over the connection", async () => {
    relay = await startRelay();
    const c = connectTo(relay.url);
    await until(() => c.connection.isOpen(), "open");
    expect(c.connection.send(subscribe()).ok).toBe(true);
    await until(() => c.messages.length > 0, "the response");
    const reply = decodeProtocolMessage(c.messages[0]!);
    expect(reply.type).toBe(MessageType.Response);
    expect(reply.type === MessageType.Response && reply.ranges.map((r) => r.type)).toEqual([RangeType.Timestamps]);
    c.connection.dispose();
  });

  test("a wrong token is refused with 401 and retried; the right one connects", async () => {
    relay = await startRelay({ token: "s3cret" });
    const wrong = connectTo(`${relay.url}/?token=nope`);
    await until(() => wrong.sockets() >= 3, "three attempts");
    expect(wrong.events).toEqual([]);
    expect(wrong.errors[0]).toMatchObject({ type: "WebSocketConnectError" });
    expect(String((wrong.errors[0] as { event: { message?: string } }).event.message)).toContain("401");
    wrong.connection.dispose();
    const right = connectTo(`${relay.url}/?token=s3cret`);
    await until(() => right.connection.isOpen(), "open");
    right.connection.dispose();
    // In the subprotocol header: neither address nor error quotes it.
    for (const text of [...wrong.addresses, ...right.addresses, ...wrong.errors.map((e) => String((e as { event: unknown }).event))]) {
      expect(text).not.toContain("s3cret");
      expect(text).not.toContain("nope");
    }
  });

  test("a restarted relay is reconnected", async () => {
    relay = await startRelay();
    const c = connectTo(relay.url);
    await until(() => c.connection.isOpen(), "open");
    await relay.restart();
    expect(c.closes[0]?.code).toBe(1001);
    await until(() => c.events.length === 2 && c.connection.isOpen(), "the second open");
    c.connection.send(subscribe());
    await until(() => c.messages.length > 0, "a response after the restart");
    c.connection.dispose();
  });
});
