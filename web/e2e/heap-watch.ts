// Peak memory of a page and of its workers while something runs, read through
// the DevTools protocol: each V8 heap's used size plus its array buffers'
// backing stores, which hold a file's bytes once they are read.
import type { Page } from "playwright-core";

type HeapUsage = { readonly usedSize: number; readonly backingStorageSize?: number };

export type HeapPeaks = {
  /** The page's main thread, in bytes. */
  readonly page: number;
  /** The largest of any one worker. */
  readonly worker: number;
};

const bytesOf = (usage: HeapUsage) => usage.usedSize + (usage.backingStorageSize ?? 0);

export type WatchOptions = {
  readonly everyMs?: number;
  /** Collects garbage before each reading, so the peaks are of what is held, not of what waits for the collector. */
  readonly collect?: boolean;
};

/** Polls every `everyMs` until `stop`, which answers with the peaks seen. */
export async function watchHeap(page: Page, { everyMs = 25, collect = false }: WatchOptions = {}): Promise<{ stop(): Promise<HeapPeaks> }> {
  const session = await page.context().newCDPSession(page);
  const workers = new Set<string>();
  const replies = new Map<number, (result: unknown) => void>();
  let nextId = 0;
  session.on("Target.attachedToTarget", (event: { sessionId: string; targetInfo: { type: string } }) => {
    if (event.targetInfo.type === "worker") workers.add(event.sessionId);
  });
  session.on("Target.detachedFromTarget", (event: { sessionId: string }) => workers.delete(event.sessionId));
  session.on("Target.receivedMessageFromTarget", (event: { message: string }) => {
    const reply = JSON.parse(event.message) as { id?: number; result?: unknown };
    if (reply.id !== undefined) replies.get(reply.id)?.(reply.result ?? {});
  });
  // Not flattened: this session reaches the workers without disturbing the ones the test driver holds.
  await session.send("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: false, flatten: false });

  const inWorker = <T>(sessionId: string, method: string) => {
    const id = ++nextId;
    return new Promise<T | undefined>((resolve) => {
      replies.set(id, resolve as (value: unknown) => void);
      // A worker that has just ended never answers.
      setTimeout(() => resolve(undefined), 5000);
      session.send("Target.sendMessageToTarget", { sessionId, message: JSON.stringify({ id, method }) }).catch(() => resolve(undefined));
    }).finally(() => replies.delete(id));
  };
  const workerUsage = async (sessionId: string) => {
    if (collect) await inWorker(sessionId, "HeapProfiler.collectGarbage");
    return inWorker<HeapUsage>(sessionId, "Runtime.getHeapUsage");
  };

  let peaks = { page: 0, worker: 0 };
  let going = true;
  const sample = async () => {
    if (collect) await session.send("HeapProfiler.collectGarbage").catch(() => undefined);
    const own = (await session.send("Runtime.getHeapUsage").catch(() => undefined)) as HeapUsage | undefined;
    if (own) peaks = { ...peaks, page: Math.max(peaks.page, bytesOf(own)) };
    for (const usage of await Promise.all([...workers].map(workerUsage)))
      if (usage) peaks = { ...peaks, worker: Math.max(peaks.worker, bytesOf(usage)) };
  };
  const loop = (async () => {
    while (going) {
      await sample();
      await new Promise((resolve) => setTimeout(resolve, everyMs));
    }
  })();
  return {
    async stop() {
      going = false;
      await loop;
      await session.detach().catch(() => undefined);
      return peaks;
    },
  };
}
