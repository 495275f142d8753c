// The worker channel: one page per store name and origin wins the store lock and
// runs the store worker; every other page reaches it over a broadcast channel.

import type { DbWorker, DbWorkerInput, DbWorkerStarted, DbWorkerOutput, DbWorkerPrepare } from "../worker/messages.ts";

export type WorkerChannelMessage =
  | { readonly type: "request-owner-ready" }
  | { readonly type: "owner-ready" }
  | { readonly type: "to-worker"; readonly message: DbWorkerInput }
  | { readonly type: "from-worker"; readonly message: DbWorkerOutput };

export interface BroadcastPort {
  postMessage(message: WorkerChannelMessage): void;
  onmessage: ((event: MessageEvent<WorkerChannelMessage>) => void) | null;
}

export interface WorkerPort {
  postMessage(message: DbWorkerInput | DbWorkerPrepare): void;
  onmessage: ((event: MessageEvent<DbWorkerOutput | DbWorkerStarted>) => void) | null;
}

export interface WorkerChannelDeps {
  readonly createBroadcastChannel: (name: string) => BroadcastPort;
  readonly locks: { request(name: string, callback: () => Promise<unknown>): Promise<unknown> };
  readonly createWorker: () => WorkerPort;
}

export const storeLockName = (name: string): string => `quenli-sharedwebworker-${name}`;

/** The store name of an instance configured with none. */
export const defaultStoreName = "Quenli";

/**
 * `onReached` is called whenever the store's worker becomes reachable: the one this
 * page started runs and has asked for its files, or the page that runs one has answered.
 */
export const openWorkerChannel = (deps: WorkerChannelDeps, storeName: string, onReached: () => void = () => undefined): DbWorker => {
  const name = storeLockName(storeName);
  const channel = deps.createBroadcastChannel(name);
  let worker: WorkerPort | null = null;
  let toPage: ((message: DbWorkerOutput) => void) | null = null;
  let ownerReadyHeard = false;
  // Answers are copied to the broadcast channel only once another page has shown
  // itself: cloning every answer for nobody costs the owner's main thread dearly.
  let peersSeen = false;
  const waiting: DbWorkerInput[] = [];
  // Kept for a worker this page may start later: a worker answers nothing before its "init".
  let init: DbWorkerInput | null = null;

  const deliver = (message: DbWorkerOutput): void => toPage?.(message);

  channel.onmessage = ({ data }) => {
    if (worker !== null) {
      peersSeen = true;
      if (data.type === "to-worker") worker.postMessage(data.message);
      else if (data.type === "request-owner-ready") channel.postMessage({ type: "owner-ready" });
      return;
    }
    if (data.type === "owner-ready") {
      ownerReadyHeard = true;
      onReached();
      for (const message of waiting.splice(0)) channel.postMessage({ type: "to-worker", message });
    } else if (data.type === "from-worker") deliver(data.message);
  };
  channel.postMessage({ type: "request-owner-ready" });

  void deps.locks.request(name, () => {
    const tookOver = ownerReadyHeard;
    // Pages that used the previous owner are still listening.
    if (tookOver) peersSeen = true;
    const started = deps.createWorker();
    started.onmessage = ({ data }) => {
      if (data.type === "started") {
        onReached();
        return;
      }
      if (peersSeen) channel.postMessage({ type: "from-worker", message: data });
      deliver(data);
    };
    worker = started;
    started.postMessage({ type: "prepare", name: storeName });
    if (init !== null && !waiting.includes(init)) started.postMessage(init);
    for (const message of waiting.splice(0)) started.postMessage(message);
    channel.postMessage({ type: "owner-ready" });
    // The worker that answered until now is gone with its page, and with it the
    // rows it last sent: every page asks for its queries again.
    if (tookOver) {
      const refresh: DbWorkerOutput = { type: "refreshQueries" };
      channel.postMessage({ type: "from-worker", message: refresh });
      deliver(refresh);
    }
    // Held for the page's life.
    return new Promise<never>(() => undefined);
  });

  return {
    postMessage: (message) => {
      if (message.type === "init") init ??= message;
      if (worker !== null) worker.postMessage(message);
      else if (ownerReadyHeard) channel.postMessage({ type: "to-worker", message });
      else waiting.push(message);
    },
    onMessage: (callback) => {
      toPage = callback;
    },
  };
};

/** The page's worker channel for a store name; outside a page both operations do nothing. */
export const createDbWorker = (storeName: string, onReached?: () => void): DbWorker => {
  if (typeof document === "undefined") return { postMessage: () => undefined, onMessage: () => undefined };
  return openWorkerChannel(
    {
      createBroadcastChannel: (name) => new BroadcastChannel(name) as BroadcastPort,
      locks: navigator.locks,
      createWorker: () => new Worker(new URL("../worker/Db.worker.ts", import.meta.url), { type: "module", name: "quenli-db" }) as WorkerPort,
    },
    storeName,
    onReached,
  );
};
