// Exposes `sqliteBench(request)`: the insert benchmark, run by the store's
// database code in a module worker on the origin-private file system.
import { workerCaller } from "./worker-call.ts";

const call = workerCaller(new Worker(new URL("./sqlite-bench.worker.ts", import.meta.url), { type: "module" }));
Object.assign(window, { sqliteBench: call });
document.title = "ready";
