// The interface's entry: the lock fallback and the store's worker channel come
// first, so the worker starts its database while the rest of the interface
// (its own chunk) is fetched and compiled. The style sheet stays here, ahead of
// the first paint.
import "./locks.ts";
import { isDesktopHost } from "../foundation/host.ts";
import { registerCodeCache } from "./register-code-cache.ts";
import { storeWorkerReached } from "./store-worker.ts";
import "./styles.css";

// In a browser the worker's scripts and SQLite are asked for first: the
// interface's many chunks would queue ahead of them on the few connections, and
// the worker's way to the first rows is the longer one. The host serves files
// one after another whatever the order, so there the wait would only idle. A
// worker slow to load holds the interface back a moment at most.
const LONGEST_WAIT_MS = isDesktopHost() ? 0 : 400;

void Promise.race([storeWorkerReached, new Promise((resolve) => setTimeout(resolve, LONGEST_WAIT_MS))]).then(() => import("./interface.tsx"));

registerCodeCache();
