// The interface's entry: the lock fallback and the store's worker channel come
// first, so the worker starts its database while the rest of the interface
// (its own chunk) is fetched and compiled. The style sheet stays here, ahead of
// the first paint.
import "./locks.ts";
import "./store-worker.ts";
import "./styles.css";

void import("./interface.tsx");
