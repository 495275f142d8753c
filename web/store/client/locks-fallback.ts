// An exclusive lock within one page, for web views without `navigator.locks`:
// enough for the page to elect itself to run the store worker.

export type LockCallback<T> = (lock: { readonly name: string; readonly mode: "exclusive" }) => T | PromiseLike<T>;

export interface LocksFallback {
  request<T>(name: string, callback: LockCallback<T>): Promise<Awaited<T>>;
  request<T>(name: string, options: unknown, callback: LockCallback<T>): Promise<Awaited<T>>;
  query(): Promise<{ readonly held: readonly never[]; readonly pending: readonly never[] }>;
}

/** Every lock is exclusive and options are ignored; waiters take turns as the holder lets go. */
export const createLocksFallback = (): LocksFallback => {
  // Settled when the current holder of the name lets go.
  const held = new Map<string, Promise<void>>();
  return {
    async request<T>(name: string, second: unknown, third?: LockCallback<T>): Promise<Awaited<T>> {
      const callback = (typeof second === "function" ? second : third) as LockCallback<T> | undefined;
      if (callback === undefined) throw new TypeError("A lock request needs a callback");
      for (let current = held.get(name); current !== undefined; current = held.get(name)) await current;
      let release!: () => void;
      held.set(name, new Promise<void>((resolve) => (release = resolve)));
      try {
        return await callback({ name, mode: "exclusive" });
      } finally {
        held.delete(name);
        release();
      }
    },
    query: async () => ({ held: [], pending: [] }),
  };
};

export const locksFallback = createLocksFallback();

/** Puts the fallback in place when the web view has no lock manager. */
export const installLocksFallback = (target: { locks?: unknown } = globalThis.navigator): void => {
  if (target === undefined || target.locks != null) return;
  Object.defineProperty(target, "locks", { value: locksFallback, configurable: true, enumerable: true });
};
