// Page side of the storage check: exposes a call that asks the worker to run SQL
// on the origin-private file system and resolves with its rows.
type Reply = { id: number; rows?: unknown[][]; error?: string };

const worker = new Worker(new URL("./storage-smoke.worker.ts", import.meta.url), { type: "module" });
const pending = new Map<number, (reply: Reply) => void>();
let nextId = 0;

worker.onmessage = (event: MessageEvent<Reply>) => {
  pending.get(event.data.id)?.(event.data);
  pending.delete(event.data.id);
};

function runSql(sql: string): Promise<unknown[][]> {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, (reply) => (reply.error ? reject(new Error(reply.error)) : resolve(reply.rows ?? [])));
    worker.postMessage({ id, sql });
  });
}

Object.assign(window, { runSql });
document.title = "ready";
