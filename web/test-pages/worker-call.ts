// Page side of a test worker: `call(worker, request)` posts the request and
// resolves with the worker's answer to it.
export type WorkerReply = { readonly id: number; readonly value?: unknown; readonly error?: string };

export function workerCaller(worker: Worker): (request: Record<string, unknown>) => Promise<unknown> {
  const pending = new Map<number, (reply: WorkerReply) => void>();
  let nextId = 0;
  worker.onmessage = (event: MessageEvent<WorkerReply>) => {
    pending.get(event.data.id)?.(event.data);
    pending.delete(event.data.id);
  };
  return (request) => {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, (reply) => (reply.error === undefined ? resolve(reply.value) : reject(new Error(reply.error))));
      worker.postMessage({ ...request, id }); // `id` is the call's own field
    });
  };
}

/** Worker side: answers each request with what `handle` gives, or its error text. */
export function answerRequests(handle: (request: Record<string, unknown>) => Promise<unknown>): void {
  self.onmessage = async (event: MessageEvent<Record<string, unknown> & { id: number }>) => {
    const { id } = event.data;
    try {
      self.postMessage({ id, value: await handle(event.data) });
    } catch (e) {
      self.postMessage({ id, error: e instanceof Error ? `${e.message} ${JSON.stringify(e.cause ?? null)}` : String(e) });
    }
  };
}
