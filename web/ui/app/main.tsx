// The interface's entry: the lock fallback and the store's worker channel come
// first, so the worker starts its database while the rest of the interface
// (its own chunk) is fetched and compiled. The style sheet stays here, ahead of
// the first paint.
import "./locks.ts";
import { storeWorkerReached } from "./store-worker.ts";
import "./styles.css";

// The worker's script is asked for first, or it queues behind the interface's
// chunks; a lock that takes long to come holds the interface back a moment at most.
const LONGEST_WAIT_MS = 100;

void Promise.race([storeWorkerReached, new Promise((resolve) => setTimeout(resolve, LONGEST_WAIT_MS))]).then(() => import("./interface.tsx"));
