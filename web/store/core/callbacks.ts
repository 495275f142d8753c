// Callbacks waiting for an answer from the other thread, each run once by its id.

import { createId, type Id } from "./id.ts";
import type { RandomBytes } from "./random.ts";

export interface Callbacks<T> {
  readonly register: (callback: (value?: T) => void) => Id;
  /** Runs the callback once, with the value when one is given, and forgets it. */
  readonly execute: (id: Id, ...value: [] | [T]) => void;
}

export const createCallbacks = <T = unknown>(deps: { readonly randomBytes: RandomBytes }): Callbacks<T> => {
  const callbacks = new Map<Id, (value?: T) => void>();
  return {
    register: (callback) => {
      const id = createId(deps.randomBytes);
      callbacks.set(id, callback);
      return id;
    },
    execute: (id, ...value) => {
      const callback = callbacks.get(id);
      if (callback === undefined) return;
      callbacks.delete(id);
      if (value.length === 0) callback();
      else callback(value[0]);
    },
  };
};
