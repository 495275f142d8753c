// Exposes `applyBench(request)`: the change-application benchmark, run in a
// module worker on the origin-private file system.
import { workerCaller } from "./worker-call.ts";

const call = workerCaller(new Worker(new URL("./sync-apply-bench.worker.ts", import.meta.url), { type: "module" }));
Object.assign(window, { applyBench: call });
document.title = "ready";
