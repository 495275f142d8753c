// A value that tells its listeners when it changes.

export interface Observable<T> {
  readonly get: () => T;
  readonly set: (value: T) => void;
  readonly modify: (update: (current: T) => T) => void;
  /** Gives the function that removes the listener. */
  readonly subscribe: (listener: () => void) => () => void;
}

export const createObservable = <T>(
  initial: T,
  equals: (a: T, b: T) => boolean = (a, b) => a === b,
): Observable<T> => {
  let current = initial;
  const listeners = new Set<() => void>();
  const set = (value: T): void => {
    if (equals(value, current)) return;
    current = value;
    // A copy, so a listener that unsubscribes or subscribes does not change this round.
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => current,
    set,
    modify: (update) => set(update(current)),
    subscribe: (listener) => {
      // A wrapper per subscription, so the same function subscribed twice is two listeners.
      const entry = () => listener();
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
  };
};
