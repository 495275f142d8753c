// The Sync's connection events over sockets the test opens and feeds by hand.
import { beforeAll, describe, expect, test } from "vitest";
import { createTime } from "../core/time.ts";
import { getOrThrow } from "../core/result.ts";
import { recordingConsole } from "../core/sqlite-fixture.ts";
import { appOwner, appSchema, loadSqlite, otherOwner } from "./apply-fixture.ts";
import { createClock } from "./clock.ts";
import type { SyncError } from "./errors.ts";
import { decodeProtocolMessage, encodeProtocolMessage, MessageType, ProtocolErrorCode, SubscriptionFlag, type ProtocolMessage, type TimestampsRange } from "./protocol.ts";
import { device, nth, ownerBytes, randomBytes, recipeChange, symmetricCrypto } from "./reconcile-fixture.ts";
import { globalTimers } from "./retry.ts";
import { createRelayTime } from "./relay-time.ts";
import { createSync } from "./sync.ts";
import { InfiniteUpperBound, RangeType } from "./timestamp-storage.ts";
import { carryTokenInProtocols } from "./relay-token.ts";
import type { SyncOwner, Transport } from "./transport.ts";
import { FakeSocket } from "./fake-socket.fixture.ts";

beforeAll(loadSqlite, 60_000);

const decoded = (socket: FakeSocket) =>
  socket.sent.map((bytes) => decodeProtocolMessage(bytes) as Extract<ProtocolMessage, { type: 0 }>);

const listed = (m: Extract<ProtocolMessage, { type: 0 }> | undefined) => (m!.ranges[0] as TimestampsRange).timestamps;

// The relay's answer to an empty subscription: its own (empty) list.
const relayEmpty = encodeProtocolMessage({
  type: MessageType.Response,
  ownerId: ownerBytes,
  errorCode: ProtocolErrorCode.NoError,
  messages: [],
  ranges: [{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound, timestamps: [] }],
});

const relayA: Transport = { type: "WebSocket", url: "ws://relay-a.test/?token=secret" };
const relayB: Transport = { type: "WebSocket", url: "ws://relay-b.test/" };
const flush = () => new Promise((resolve) => setTimeout(resolve, 20));

async function setup() {
  const d = await device({ count: 3 });
  const sockets: FakeSocket[] = [];
  const errors: SyncError[] = [];
  const console = recordingConsole(true);
  let received = 0;
  const sync = getOrThrow(
    createSync({
      sqlite: d.sqlite,
      console,
      createSocket: (url) => {
        const socket = new FakeSocket(url);
        sockets.push(socket);
        return socket;
      },
      timers: globalTimers,
      random: { next: Math.random },
      randomBytes,
      time: createTime(),
      clock: createClock({ sqlite: d.sqlite, randomBytes })(nth(0, 200)),
      symmetricCrypto,
      timestampConfig: {},
      dbSchema: appSchema,
      relayTime: createRelayTime({ time: createTime(), monotonic: () => performance.now() }),
      fetchRelayTime: async () => null,
    })({ transports: [relayA], onError: (e) => void errors.push(e), onReceive: () => void received++, disposalDelayMs: 10 }),
  );
  // The token leaves the address for the subprotocol header.
  const socketOf = (url: string) => sockets.find((s) => s.url === carryTokenInProtocols(url).url)!;
  return { d, sync, sockets, socketOf, errors, console, received: () => received };
}

const group = () => ({ ownerId: appOwner.id, messages: [recipeChange(nth(10), "new")] });

describe("the Sync's connections", () => {
  test("every open subscribes each owner of the connection, with its whole index", async () => {
    const s = await setup();
    s.sync.useOwner(true, appOwner, [relayA]);
    s.sync.useOwner(true, otherOwner, [relayA]);
    expect(s.sockets).toHaveLength(1);
    s.socketOf(relayA.url).open();
    await flush();
    const sent = decoded(s.socketOf(relayA.url));
    expect(sent.map((m) => [m.subscriptionFlag, m.writeKey])).toEqual([
      [SubscriptionFlag.Subscribe, null],
      [SubscriptionFlag.Subscribe, null],
    ]);
    expect(sent[0]!.ranges).toMatchObject([{ type: RangeType.Timestamps, upperBound: InfiniteUpperBound }]);
    expect(listed(sent[0])).toHaveLength(3);
    // Logs name the transport without its query, where the token travels.
    expect(JSON.stringify(s.console.lines)).not.toContain("secret");
    s.sync.dispose();
  });

  test("an owner joining an open connection subscribes; leaving sends the unsubscribe", async () => {
    const s = await setup();
    s.sync.useOwner(true, appOwner, [relayA]);
    const socket = s.socketOf(relayA.url);
    socket.open();
    await flush();
    s.sync.useOwner(true, otherOwner, [relayA]);
    s.sync.useOwner(false, otherOwner, [relayA]);
    expect(decoded(socket).map((m) => [Buffer.from(m.ownerId).toString("hex"), m.subscriptionFlag])).toEqual([
      [Buffer.from(ownerBytes).toString("hex"), SubscriptionFlag.Subscribe],
      [expect.any(String), SubscriptionFlag.Subscribe],
      [expect.any(String), SubscriptionFlag.Unsubscribe],
    ]);
    s.sync.dispose();
  });

  test("a committed group goes once to every open connection of its owner and to no closed one", async () => {
    const s = await setup();
    const owner: SyncOwner = { ...appOwner, transports: [relayA, relayB] };
    s.sync.useOwner(true, owner, [relayA, relayB]);
    s.socketOf(relayA.url).open();
    await flush();
    s.sync.send(group());
    const changes = decoded(s.socketOf(relayA.url)).filter((m) => m.messages.length > 0);
    expect(changes).toHaveLength(1);
    expect(changes[0]!.writeKey).toEqual(appOwner.writeKey);
    expect(s.socketOf(relayB.url).sent).toEqual([]);
    // The logged lines name the message by its length: no key or phrase in any usual spelling.
    const logged = JSON.stringify(s.console.lines);
    expect(logged).toContain(String(s.socketOf(relayA.url).sent.at(-1)!.length));
    for (const key of [appOwner.writeKey, appOwner.encryptionKey]) {
      const bytes = Buffer.from(key);
      for (const spelling of [bytes.toString("hex"), bytes.toString("base64url"), bytes.toString("base64"), JSON.stringify(key), [...key].join(",")])
        expect(logged).not.toContain(spelling);
    }
    expect(logged).not.toContain(appOwner.mnemonic!.split(" ").slice(0, 3).join(" "));
    s.sync.dispose();
  });

  test("a group made while closed goes out with nobody; the next subscription lists it", async () => {
    const s = await setup();
    s.sync.useOwner(true, appOwner, [relayA]);
    s.d.seed([recipeChange(nth(10), "while closed")]);
    s.sync.send(group());
    const socket = s.socketOf(relayA.url);
    expect(socket.sent).toEqual([]);
    socket.open();
    await flush();
    const [subscribe] = decoded(socket);
    expect(subscribe!.messages).toEqual([]);
    expect(listed(subscribe)).toHaveLength(4);
    s.sync.dispose();
  });

  test("an owner without write key sends nothing and answers nothing", async () => {
    const s = await setup();
    const { writeKey: _, ...readOnly } = appOwner;
    s.sync.useOwner(true, readOnly, [relayA]);
    const socket = s.socketOf(relayA.url);
    socket.open();
    await flush();
    s.sync.send(group());
    socket.receive(relayEmpty);
    await flush();
    expect(decoded(socket).map((m) => m.subscriptionFlag)).toEqual([SubscriptionFlag.Subscribe]);
    s.sync.dispose();
  });

  test("a response goes back on the same connection; after dispose messages are ignored", async () => {
    const s = await setup();
    s.sync.useOwner(true, appOwner, [relayA]);
    const socket = s.socketOf(relayA.url);
    socket.open();
    await flush();
    socket.receive(relayEmpty);
    await flush();
    const [, reply] = decoded(socket);
    expect(reply!.writeKey).toEqual(appOwner.writeKey);
    expect(reply!.messages).toHaveLength(3);
    s.sync.dispose();
    socket.receive(relayEmpty);
    await flush();
    expect(socket.sent).toHaveLength(2);
  });

  test("relay errors reach onError; text frames do nothing", async () => {
    const s = await setup();
    s.sync.useOwner(true, appOwner, [relayA]);
    const socket = s.socketOf(relayA.url);
    socket.open();
    await flush();
    socket.onmessage?.({ data: "text" });
    socket.receive(encodeProtocolMessage({ type: MessageType.Response, ownerId: ownerBytes, errorCode: ProtocolErrorCode.WriteKeyError, messages: [], ranges: [] }));
    await flush();
    expect(s.errors).toEqual([{ type: "ProtocolWriteKeyError", ownerId: appOwner.id }]);
    s.sync.dispose();
  });

  test("after dispose useOwner only warns", async () => {
    const s = await setup();
    s.sync.dispose();
    s.sync.useOwner(true, appOwner, [relayA]);
    expect(s.sockets).toEqual([]);
    expect(s.console.lines.at(-1)).toEqual(["[sync]", "useOwner called on disposed Sync instance", { ownerId: appOwner.id }]);
  });
});
