// Caches: a bounded one that forgets the least recently used entry, and one that
// keeps a single instance per key.

export interface LruCache<K, V> {
  readonly has: (key: K) => boolean;
  readonly get: (key: K) => V | undefined;
  readonly set: (key: K, value: V) => void;
  readonly delete: (key: K) => boolean;
}

export const createLruCache = <K, V>(capacity: number): LruCache<K, V> => {
  // A Map iterates in insertion order, so re-inserting an entry makes it the newest.
  const map = new Map<K, V>();
  return {
    has: (key) => map.has(key),
    get: (key) => {
      if (!map.has(key)) return undefined;
      const value = map.get(key) as V;
      map.delete(key);
      map.set(key, value);
      return value;
    },
    set: (key, value) => {
      if (map.has(key)) map.delete(key);
      else if (map.size >= capacity) {
        const oldest = map.keys().next();
        if (!oldest.done) map.delete(oldest.value);
      }
      map.set(key, value);
    },
    delete: (key) => map.delete(key),
  };
};

export interface InstanceCache<K, T> {
  /** The instance under the key: created when absent, else given to `onExisting` first. */
  readonly ensure: (key: K, create: () => T, onExisting?: (instance: T) => void) => T;
}

export const createInstanceCache = <K, T>(): InstanceCache<K, T> => {
  const instances = new Map<K, T>();
  return {
    ensure: (key, create, onExisting) => {
      const existing = instances.get(key);
      if (existing !== undefined) {
        onExisting?.(existing);
        return existing;
      }
      const instance = create();
      instances.set(key, instance);
      return instance;
    },
  };
};
