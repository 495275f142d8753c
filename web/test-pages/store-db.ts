// Runs the store's database in a module worker on the origin-private file
// system and exposes `storeDb(request)` for the browser suite.
import { workerCaller } from "./worker-call.ts";

const call = workerCaller(new Worker(new URL("./store-db.worker.ts", import.meta.url), { type: "module" }));
Object.assign(window, { storeDb: call });
document.title = "ready";
