// Trailing-edge delayed calls for fields that write while the user types: every
// call restarts the wait and the function runs once, with the latest arguments,
// when the wait passes. A call still waiting when its component goes away still
// runs, and every waiting call runs at once when the page is hidden or left, so
// closing the window or reloading right after typing loses nothing.
import { useEffect, useRef, useState } from "react";

export type DelayedCall<A extends readonly unknown[]> = {
  (...args: A): void;
  /** Runs the waiting call now; nothing when none waits. */
  flush(): void;
  /** Drops the waiting call. */
  cancel(): void;
  pending(): boolean;
};

export type DelayedCallOptions<A extends readonly unknown[]> = {
  /**
   * Runs instead of the call when the page is hidden or left while it waits: a
   * write started then may not reach the store before the page is gone, so it
   * can also be kept somewhere that outlives the page.
   */
  readonly onPageLeave?: (...args: A) => void;
};

type Waiting = { flush(): void; leave(): void };
const waiting = new Set<Waiting>();
let pageHooksInstalled = false;

/** Runs every call of the page that still waits. */
export function flushPendingCalls(): void {
  for (const call of [...waiting]) call.flush();
}

function leavePage(): void {
  for (const call of [...waiting]) call.leave();
}

function installPageHooks(): void {
  if (pageHooksInstalled || typeof window === "undefined") return;
  pageHooksInstalled = true;
  window.addEventListener("pagehide", leavePage);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") leavePage();
  });
}

export function createDelayedCall<A extends readonly unknown[]>(
  fn: (...args: A) => void,
  ms: number,
  options: DelayedCallOptions<A> = {},
): DelayedCall<A> {
  installPageHooks();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let latest: A | null = null;
  const stop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    waiting.delete(entry);
  };
  const take = (): A | null => {
    const args = latest;
    stop();
    latest = null;
    return args;
  };
  const entry: Waiting = {
    flush() {
      const args = take();
      if (args !== null) fn(...args);
    },
    leave() {
      const args = take();
      if (args !== null) (options.onPageLeave ?? fn)(...args);
    },
  };
  const call = (...args: A) => {
    latest = args;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(entry.flush, ms);
    waiting.add(entry);
  };
  return Object.assign(call, {
    flush: entry.flush,
    cancel: () => {
      stop();
      latest = null;
    },
    pending: () => latest !== null,
  });
}

/**
 * One delayed call for the component's life, running the latest `fn` given.
 * Unmounting leaves a waiting call to run.
 */
export function useDelayedCall<A extends readonly unknown[]>(
  fn: (...args: A) => void,
  ms: number,
  options: DelayedCallOptions<A> = {},
): DelayedCall<A> {
  const latest = useRef({ fn, options });
  useEffect(() => {
    latest.current = { fn, options };
  });
  const [call] = useState(() =>
    createDelayedCall<A>((...args) => latest.current.fn(...args), ms, {
      onPageLeave: (...args) => (latest.current.options.onPageLeave ?? latest.current.fn)(...args),
    }),
  );
  return call;
}

/** `value` once it has stayed the same for `ms`. */
export function useDelayedValue<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  const set = useDelayedCall((next: T) => setSettled(() => next), ms);
  useEffect(() => set(value), [set, value]);
  return settled;
}
