// Queries and other per-instance pieces, made once for each store instance (and
// key) and shared by every component that asks, so their keys stay stable.

import type { AppStore } from "./store-setup.ts";

export function perStore<T>(make: (store: AppStore) => T): (store: AppStore) => T {
  const made = new WeakMap<AppStore, T>();
  return (store) => {
    if (!made.has(store)) made.set(store, make(store));
    return made.get(store) as T;
  };
}

export function perStoreKey<K, T>(make: (store: AppStore, key: K) => T): (store: AppStore, key: K) => T {
  const made = perStore(() => new Map<K, T>());
  return (store, key) => {
    const byKey = made(store);
    if (!byKey.has(key)) byKey.set(key, make(store, key));
    return byKey.get(key) as T;
  };
}
