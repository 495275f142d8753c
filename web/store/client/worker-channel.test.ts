import { describe, expect, onTestFinished, test } from "vitest";
import { openWorkerChannel, type BroadcastPort, type WorkerPort } from "./worker-channel.ts";
import type { DbWorkerInput, DbWorkerStarted, DbWorkerOutput, DbWorkerPrepare } from "../worker/messages.ts";
import { createId } from "../core/id.ts";
import { createLocksFallback } from "./locks-fallback.ts";

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
const init: DbWorkerInput = { type: "init", config: { name: "Test", transports: [], maxDrift: 1, enableLogging: false }, dbSchema: { tables: {}, indexes: [] } };
const query = (): DbWorkerInput => ({ type: "query", requestId: createId(), tabId: createId(), queries: [] });
// What a started worker hears first: the store to open while the page loads.
const prepare: DbWorkerPrepare = { type: "prepare", name: "Test" };

/** Pages of one origin in one process: a lock manager they share, broadcast channels, recording workers. */
function origin() {
  const shared = createLocksFallback();
  const workers: { page: number; received: (DbWorkerInput | DbWorkerPrepare)[]; port: WorkerPort }[] = [];
  let blocker: (() => void) | null = null;

  const open = (page: number, onReached?: () => void) => {
    let close!: () => void;
    const closed = new Promise<void>((resolve) => (close = resolve));
    const channels: BroadcastChannel[] = [];
    const got: DbWorkerOutput[] = [];
    const channel = openWorkerChannel(
      {
        createBroadcastChannel: (name) => {
          const made = new BroadcastChannel(name);
          channels.push(made);
          onTestFinished(() => made.close());
          return made as unknown as BroadcastPort;
        },
        // A page's lock lasts until the page closes.
        locks: { request: (name, callback) => shared.request(name, () => Promise.race([callback(), closed])) },
        createWorker: () => {
          const worker = {
            page,
            received: [] as (DbWorkerInput | DbWorkerPrepare)[],
            port: { postMessage: (m: DbWorkerInput | DbWorkerPrepare) => void worker.received.push(m), onmessage: null } as WorkerPort,
          };
          workers.push(worker);
          return worker.port;
        },
      },
      "Test",
      onReached,
    );
    channel.onMessage((message) => got.push(message));
    return {
      channel,
      got,
      close: () => {
        for (const made of channels) made.close();
        close();
      },
    };
  };

  /** Holds the store lock from outside any page until the returned function is called. */
  const holdLock = () => {
    void shared.request("quenli-sharedwebworker-Test", () => new Promise<void>((resolve) => (blocker = resolve)));
    return () => blocker?.();
  };

  /** What the worker of `page` sends to its page. */
  const emit = (page: number, message: DbWorkerOutput | DbWorkerStarted) =>
    workers.find((w) => w.page === page)?.port.onmessage?.({ data: message } as MessageEvent<DbWorkerOutput | DbWorkerStarted>);
  return { open, workers, holdLock, emit };
}

describe("the worker channel", () => {
  test("messages sent before the lock is granted reach the worker in order as soon as it exists", async () => {
    const o = origin();
    const release = o.holdLock();
    const page = o.open(1);
    const [a, b] = [query(), query()];
    page.channel.postMessage(init);
    page.channel.postMessage(a);
    page.channel.postMessage(b);
    await settle();
    expect(o.workers).toEqual([]);
    release();
    await settle();
    expect(o.workers.map((w) => w.received)).toEqual([[prepare, init, a, b]]);
    o.emit(1, { type: "refreshQueries" });
    expect(page.got).toEqual([{ type: "refreshQueries" }]);
  });

  test("a page hears that the worker is reachable when the one it started runs, or when the page running one answers, not before", async () => {
    const o = origin();
    const release = o.holdLock();
    const reached: number[] = [];
    const page = o.open(1, () => reached.push(1));
    await settle();
    expect(reached).toEqual([]);
    release();
    await settle();
    expect(reached).toEqual([]);
    o.emit(1, { type: "started" });
    expect(reached).toEqual([1]);
    // The word is the channel's own: the page's store never hears it.
    expect(page.got).toEqual([]);
    expect(o.workers.map((w) => w.page)).toEqual([1]);
    o.open(2, () => reached.push(2));
    await settle();
    expect(reached).toEqual([1, 2]);
    expect(o.workers.map((w) => w.page)).toEqual([1]);
  });

  test("a second page sends through the first page's worker and hears everything that worker says", async () => {
    const o = origin();
    const first = o.open(1);
    first.channel.postMessage(init);
    await settle();
    const second = o.open(2);
    const later = query();
    second.channel.postMessage(init);
    await settle();
    second.channel.postMessage(later);
    await settle();
    expect(o.workers).toHaveLength(1);
    // The second page's init reaches the running worker, which ignores it.
    expect(o.workers[0]?.received).toEqual([prepare, init, init, later]);
    const answer: DbWorkerOutput = { type: "onExport", requestId: createId(), file: new Uint8Array([1]) };
    o.emit(1, answer);
    await settle();
    expect(first.got).toEqual([answer]);
    expect(second.got).toEqual([answer]);
  });

  test("answers go to the broadcast channel only once another page has shown itself", async () => {
    const o = origin();
    const heard: string[] = [];
    const listener = new BroadcastChannel("quenli-sharedwebworker-Test");
    onTestFinished(() => listener.close());
    listener.onmessage = ({ data }: MessageEvent<{ type: string }>) => void heard.push(data.type);
    const first = o.open(1);
    first.channel.postMessage(init);
    await settle();
    heard.length = 0;
    o.emit(1, { type: "refreshQueries" });
    await settle();
    expect(first.got).toEqual([{ type: "refreshQueries" }]);
    expect(heard).not.toContain("from-worker");
    const second = o.open(2);
    await settle();
    o.emit(1, { type: "refreshQueries" });
    await settle();
    expect(heard).toContain("from-worker");
    expect(second.got).toEqual([{ type: "refreshQueries" }]);
  });

  test("when the worker's page closes, a waiting page starts its own worker with its kept init, then refreshes", async () => {
    const o = origin();
    const first = o.open(1);
    first.channel.postMessage(init);
    await settle();
    const second = o.open(2);
    const own: DbWorkerInput = { ...init, config: { ...(init as Extract<DbWorkerInput, { type: "init" }>).config, enableLogging: true } };
    second.channel.postMessage(own);
    await settle();
    first.close();
    await settle();
    const next = query();
    second.channel.postMessage(next);
    expect(o.workers.map((w) => w.page)).toEqual([1, 2]);
    expect(o.workers[1]?.received).toEqual([prepare, own, next]);
    expect(second.got).toEqual([{ type: "refreshQueries" }]);
  });

  test("an init still waiting is sent once, in its place", async () => {
    const o = origin();
    const release = o.holdLock();
    const page = o.open(1);
    const early = query();
    page.channel.postMessage(early);
    page.channel.postMessage(init);
    release();
    await settle();
    expect(o.workers[0]?.received).toEqual([prepare, early, init]);
  });
});
