import { describe, expect, test } from "vitest";
import { createConsole } from "../core/console.ts";
import type { Random } from "./deps.ts";
import { durationToMillis, retryDelay, type Timers } from "./retry.ts";
import { createSharedResources } from "./shared-resources.ts";
import { transportKey, redactUrl, type Transport } from "./transport.ts";
import { createWebSocket, type WebSocketCloseEvent, type WebSocketError } from "./websocket.ts";
import { FakeSocket } from "./fake-socket.fixture.ts";

// A clock whose time moves only when the test says so; due callbacks run in order.
const createFakeTimers = () => {
  let now = 0;
  let nextId = 0;
  const pending = new Map<number, { at: number; callback: () => void }>();
  const flush = () => new Promise<void>((resolve) => setImmediate(resolve));
  const timers: Timers = {
    setTimeout: (callback, ms) => {
      pending.set(++nextId, { at: now + ms, callback });
      return nextId;
    },
    clearTimeout: (handle) => void pending.delete(handle as number),
  };
  const advance = async (ms: number) => {
    const target = now + ms;
    await flush();
    for (;;) {
      const due = [...pending.entries()].filter(([, t]) => t.at <= target).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      pending.delete(due[0]);
      now = due[1].at;
      due[1].callback();
      await flush();
    }
    now = target;
  };
  return { timers, advance, flush, now: () => now };
};

const seededRandom = (seed: number): Random => {
  let state = seed >>> 0;
  return {
    next: () => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state / 2 ** 32;
    },
  };
};


/** `failures` connections in a row refused, each retried after its back-off. */
const outage = async (clock: ReturnType<typeof createFakeTimers>, sockets: readonly FakeSocket[], failures: number) => {
  for (let i = 0; i < failures; i++) {
    await clock.flush();
    sockets.at(-1)!.refuse();
    await clock.advance(60_000);
  }
};

const setup = (options: { throwFirst?: boolean } = {}) => {
  const clock = createFakeTimers();
  const sockets: FakeSocket[] = [];
  let calls = 0;
  const createSocket = (url: string, protocols?: string | string[]) => {
    if (options.throwFirst && calls++ === 0) throw new SyntaxError(`Failed to construct 'WebSocket': The URL '${url}' is invalid.`);
    const socket = new FakeSocket(url, protocols, clock.now());
    sockets.push(socket);
    return socket;
  };
  const connect = createWebSocket({ createSocket, random: seededRandom(7), timers: clock.timers, monotonic: clock.now });
  return { clock, sockets, connect };
};

describe("retry delays", () => {
  test.each([
    [1, 500, 1500],
    [2, 1000, 3000],
    [3, 2000, 6000],
    [4, 4000, 12000],
    [5, 8000, 24000],
    [6, 15000, 45000],
    [40, 15000, 45000],
  ])("after failure %i the wait is %i to %i ms", (count, low, high) => {
    expect(retryDelay({ retries: 1 }, count, 0)).toBe(low);
    expect(retryDelay({ retries: 1 }, count, 1 - 2 ** -40)).toBe(high - 1);
  });

  test.each([
    ["1s", 1000],
    ["250ms", 250],
    ["1m 30s", 90_000],
    ["2h", 7_200_000],
    ["1d", 86_400_000],
    [42, 42],
  ] as const)("%s is %i ms", (text, ms) => {
    expect(durationToMillis(text)).toBe(ms);
  });

  test.each(["", "1", "s", "1 x", "1.5s"])("%j is not a duration", (text) => {
    expect(() => durationToMillis(text)).toThrow("Invalid duration");
  });
});

describe("relay connection", () => {
  test("a relay that refuses every connection is retried for ever within the back-off bounds", async () => {
    const { clock, sockets, connect } = setup();
    const connection = connect("wss://relay.example/");
    for (let failure = 1; failure <= 9; failure++) {
      await clock.flush();
      const socket = sockets[failure - 1]!;
      expect(socket.binaryType).toBe("arraybuffer");
      expect(socket.protocols).toBeUndefined();
      const refusedAt = clock.now();
      socket.refuse();
      await clock.advance(60_000);
      const waited = sockets[failure]!.createdAt - refusedAt;
      const base = Math.min(1000 * 2 ** (failure - 1), 30_000);
      expect(waited).toBeGreaterThanOrEqual(base / 2);
      expect(waited).toBeLessThan(base * 1.5);
    }
    connection.dispose();
  });

  test("a connection open for an hour, then closed, waits by the failures so far", async () => {
    const { clock, sockets, connect } = setup();
    const connection = connect("wss://relay.example/");
    await outage(clock, sockets, 6);
    const socket = sockets.at(-1)!;
    socket.open();
    expect(connection.isOpen()).toBe(true);
    await clock.advance(3_600_000);
    expect(sockets.at(-1)).toBe(socket);
    socket.closeFromServer();
    const closedAt = clock.now();
    await clock.advance(60_000);
    const waited = sockets.at(-1)!.createdAt - closedAt;
    expect(waited).toBeGreaterThanOrEqual(15_000);
    expect(waited).toBeLessThan(45_000);
    connection.dispose();
  });

  test.each([
    { case: "open and answering for 30 s", answers: true, openFor: 30_000, first: [500, 1_500], second: [1_000, 3_000] },
    { case: "answering, but closed after 5 s", answers: true, openFor: 5_000, first: [15_000, 45_000], second: [15_000, 45_000] },
    { case: "open for a minute without an answer", answers: false, openFor: 60_000, first: [15_000, 45_000], second: [15_000, 45_000] },
  ])("after a long outage, a connection $case is reopened after", async ({ answers, openFor, first, second }) => {
    const { clock, sockets, connect } = setup();
    const connection = connect("wss://relay.example/");
    // The back-off has grown to its largest.
    await outage(clock, sockets, 8);
    const socket = sockets.at(-1)!;
    socket.open();
    if (answers) socket.receive(Uint8Array.of(1));
    await clock.advance(openFor);
    socket.closeFromServer();
    const closedAt = clock.now();
    await clock.advance(60_000);
    const waited = sockets.at(-1)!.createdAt - closedAt;
    expect(waited).toBeGreaterThanOrEqual(first[0]!);
    expect(waited).toBeLessThan(first[1]!);
    // Failing again from there, the delays grow on from where that left them.
    const next = sockets.at(-1)!;
    next.refuse();
    const refusedAt = clock.now();
    await clock.advance(60_000);
    const again = sockets.at(-1)!.createdAt - refusedAt;
    expect(again).toBeGreaterThanOrEqual(second[0]!);
    expect(again).toBeLessThan(second[1]!);
    connection.dispose();
  });

  test("a relay that answers and closes every connection at once is not redialled every second", async () => {
    const { clock, sockets, connect } = setup();
    const connection = connect("wss://relay.example/");
    for (let i = 0; i < 8; i++) {
      await clock.flush();
      const socket = sockets.at(-1)!;
      socket.open();
      socket.receive(Uint8Array.of(1));
      socket.closeFromServer();
      await clock.advance(60_000);
    }
    const gaps = sockets.slice(1).map((s, i) => s.createdAt - sockets[i]!.createdAt);
    expect(gaps.slice(-3).every((gap) => gap >= 15_000)).toBe(true);
    connection.dispose();
  });

  test("send while connecting fails and sends nothing; once open it goes out", async () => {
    const { clock, sockets, connect } = setup();
    const connection = connect("wss://relay.example/");
    expect(connection.send(Uint8Array.of(1))).toEqual({ ok: false, error: { type: "WebSocketSendError" } });
    await clock.flush();
    expect(connection.getReadyState()).toBe("connecting");
    expect(connection.send(Uint8Array.of(1))).toEqual({ ok: false, error: { type: "WebSocketSendError" } });
    sockets[0]!.open();
    expect(connection.send(Uint8Array.of(2))).toEqual({ ok: true, value: undefined });
    expect(sockets[0]!.sent).toEqual([Uint8Array.of(2)]);
    connection.dispose();
  });

  test("text frames are dropped, binary frames passed on", async () => {
    const { clock, sockets, connect } = setup();
    const received: Uint8Array[] = [];
    const connection = connect("wss://relay.example/", { onMessage: (data) => received.push(data) });
    await clock.flush();
    sockets[0]!.open();
    sockets[0]!.onmessage?.({ data: "hello" });
    sockets[0]!.onmessage?.({ data: Uint8Array.of(5, 6).buffer });
    expect(received).toEqual([Uint8Array.of(5, 6)]);
    connection.dispose();
  });

  test("an address the constructor refuses is retried, and the error hides the token", async () => {
    const { clock, sockets, connect } = setup({ throwFirst: true });
    const errors: WebSocketError[] = [];
    const connection = connect("htps://relay.example/?token=SECRET", { onError: (e) => errors.push(e) });
    await clock.flush();
    expect(sockets).toHaveLength(0);
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatchObject({ type: "WebSocketConnectError" });
    expect(String((errors[0] as { event: Error }).event.message)).not.toContain("SECRET");
    await clock.advance(2000);
    expect(sockets).toHaveLength(1);
    connection.dispose();
  });

  test("errors and closes reach their callbacks; dispose ends the loop", async () => {
    const { clock, sockets, connect } = setup();
    const closes: WebSocketCloseEvent[] = [];
    const errors: WebSocketError[] = [];
    const connection = connect("wss://relay.example/", { onClose: (e) => closes.push(e), onError: (e) => errors.push(e) });
    await clock.flush();
    sockets[0]!.open();
    sockets[0]!.onerror?.({ type: "error" });
    sockets[0]!.closeFromServer(1006);
    expect(errors.map((e) => e.type)).toEqual(["WebSocketConnectionError"]);
    expect(closes.map((e) => e.code)).toEqual([1006]);
    await clock.advance(2000);
    expect(sockets).toHaveLength(2);
    connection.dispose();
    expect(sockets[1]!.closedByClient).toBe(true);
    expect(sockets[1]!.onmessage).toBeNull();
    await clock.advance(120_000);
    expect(sockets).toHaveLength(2);
  });
});

describe("shared transports", () => {
  const owner = (id: string) => ({ id });
  const transport: Transport = { type: "WebSocket", url: "wss://relay.example/?token=SECRET" };

  const shared = () => {
    const { clock, sockets, connect } = setup();
    const lines: unknown[][] = [];
    const record = (...args: unknown[]) => lines.push(args);
    const console = createConsole({ enableLogging: true }, { log: record, info: record, warn: record, debug: record, time: record, timeEnd: record, timeLog: record, dir: record, table: record, count: record, assert: record, trace: record, error: record });
    const events: string[] = [];
    const resources = createSharedResources({ console, timers: clock.timers })({
      createResource: (t: Transport) => connect(t.url),
      getResourceKey: transportKey,
      redactKey: redactUrl,
      getConsumerId: (o: { id: string }) => o.id,
      disposalDelay: 100,
      onConsumerAdded: (o) => events.push(`added ${o.id}`),
      onConsumerRemoved: (o) => events.push(`removed ${o.id}`),
    });
    return { clock, sockets, resources, lines, events };
  };

  test("two owners share one connection", async () => {
    const { clock, sockets, resources, events } = shared();
    resources.addConsumer(owner("a"), [transport]);
    resources.addConsumer(owner("b"), [transport]);
    await clock.flush();
    expect(sockets).toHaveLength(1);
    expect(resources.getConsumersForResource(transportKey(transport))).toEqual(["a", "b"]);
    expect(events).toEqual(["added a", "added b"]);
    resources.dispose();
  });

  test("used twice and stopped once, the owner stays; the second stop closes 100 ms later", async () => {
    const { clock, sockets, resources, events } = shared();
    resources.addConsumer(owner("a"), [transport]);
    resources.addConsumer(owner("a"), [transport]);
    expect(resources.removeConsumer(owner("a"), [transport]).ok).toBe(true);
    expect(resources.getConsumer("a")).toEqual(owner("a"));
    expect(events).toEqual(["added a"]);
    expect(resources.removeConsumer(owner("a"), [transport]).ok).toBe(true);
    expect(events).toEqual(["added a", "removed a"]);
    expect(resources.getConsumer("a")).toBeUndefined();
    await clock.advance(99);
    expect(resources.getResource(transportKey(transport))).toBeDefined();
    await clock.advance(1);
    expect(resources.getResource(transportKey(transport))).toBeUndefined();
    expect(sockets[0]!.closedByClient).toBe(true);
  });

  test("a stop and start within 100 ms keeps the connection", async () => {
    const { clock, sockets, resources, events } = shared();
    resources.addConsumer(owner("a"), [transport]);
    await clock.flush();
    resources.removeConsumer(owner("a"), [transport]);
    await clock.advance(50);
    resources.addConsumer(owner("a"), [transport]);
    await clock.advance(500);
    expect(sockets).toHaveLength(1);
    expect(sockets[0]!.closedByClient).toBe(false);
    expect(events).toEqual(["added a", "removed a", "added a"]);
    resources.dispose();
    expect(sockets[0]!.closedByClient).toBe(true);
  });

  test("removing an unknown owner fails without the token in the error or the log", () => {
    const { resources, lines } = shared();
    const missing = resources.removeConsumer(owner("a"), [transport]);
    expect(missing).toEqual({ ok: false, error: { type: "ResourceNotFoundError", resourceKey: "WebSocket:wss://relay.example/" } });
    resources.addConsumer(owner("b"), [transport]);
    expect(resources.removeConsumer(owner("a"), [transport])).toEqual({
      ok: false,
      error: { type: "ConsumerNotFoundError", consumerId: "a", resourceKey: "WebSocket:wss://relay.example/" },
    });
    expect(lines).toEqual([["[sync]", "createWebSocket", "WebSocket:wss://relay.example/"]]);
    expect(JSON.stringify(lines)).not.toContain("SECRET");
    resources.dispose();
  });
});
