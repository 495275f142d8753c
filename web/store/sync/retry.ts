// Runs a task again after each failure, with exponential back-off and jitter,
// until it succeeds, gives up or is aborted.

import { err, type Result } from "../core/result.ts";
import type { RandomDep } from "./deps.ts";

/** Milliseconds, or groups of digits with a unit ("ms", "s", "m", "h", "d"), summed: "1m 30s". */
export type Duration = number | string;

const unitMillis = { ms: 1, s: 1000, m: 60_000, h: 3_600_000, d: 86_400_000 } as const;

const durationText = /^\s*(?:\d+\s*(?:ms|s|m|h|d)\s*)+$/;
const durationGroup = /(\d+)\s*(ms|s|m|h|d)/g;

export const durationToMillis = (duration: Duration): number => {
  if (typeof duration === "number") return duration;
  if (!durationText.test(duration)) throw new Error(`Invalid duration: ${duration}`);
  let total = 0;
  for (const [, amount, unit] of duration.matchAll(durationGroup))
    total += Number(amount) * unitMillis[unit as keyof typeof unitMillis];
  return total;
};

export interface AbortError {
  readonly type: "AbortError";
}

export interface RetryError<E> {
  readonly type: "RetryError";
  readonly cause: E;
  readonly attempts: number;
}

export interface RetryOptions<E> {
  /** How many failures are retried; the next one ends the loop. */
  readonly retries: number;
  readonly initialDelay?: Duration;
  readonly maxDelay?: Duration;
  readonly factor?: number;
  readonly jitter?: number;
  readonly retryable?: (error: E) => boolean;
  readonly onRetry?: (error: E, attempt: number, delay: number) => void;
  /** Whether the failed attempt had worked first, so the back-off starts over from its first delay. */
  readonly startsOver?: (error: E) => boolean;
  /** Settles when the task is worth trying again before the delay is over; its signal ends with the wait. */
  readonly wake?: (signal: AbortSignal) => Promise<void>;
}

export interface Timers {
  readonly setTimeout: (callback: () => void, ms: number) => unknown;
  readonly clearTimeout: (handle: unknown) => void;
}

export interface TimersDep {
  readonly timers: Timers;
}

export const globalTimers: Timers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

/** A task that stops early when its signal aborts. */
export type AbortableTask<T, E> = (signal: AbortSignal) => Promise<Result<T, E>>;

const isAbortError = (error: unknown): boolean =>
  typeof error === "object" && error !== null && (error as { type?: unknown }).type === "AbortError";

/** The wait after the `count`-th failure: base delay times a factor in [1 − jitter, 1 + jitter). */
export const retryDelay = (options: RetryOptions<never>, count: number, u: number): number => {
  const initial = durationToMillis(options.initialDelay ?? "1s");
  const max = durationToMillis(options.maxDelay ?? "30s");
  const jitter = options.jitter ?? 0.5;
  const base = Math.min(initial * (options.factor ?? 2) ** (count - 1), max);
  return Math.floor(base * (1 - jitter + u * 2 * jitter));
};

export const retry =
  (deps: RandomDep & TimersDep) =>
  <T, E>(options: RetryOptions<E>, task: AbortableTask<T, E>): AbortableTask<T, E | AbortError | RetryError<E>> =>
  async (signal) => {
    const retryable = options.retryable ?? ((error: E) => !isAbortError(error));
    // Counted over the whole loop; only an attempt that worked before it failed
    // (as the caller judges) brings back the short delays.
    let count = 0;
    for (;;) {
      if (signal.aborted) return err({ type: "AbortError" });
      const result = await task(signal);
      if (result.ok) return result;
      if (isAbortError(result.error)) return result;
      if (options.startsOver?.(result.error)) count = 0;
      count++;
      if (count > options.retries || !retryable(result.error))
        return err({ type: "RetryError", cause: result.error, attempts: count });
      const delay = retryDelay(options as RetryOptions<never>, count, deps.random.next());
      options.onRetry?.(result.error, count, delay);
      const waited = await new Promise<boolean>((resolve) => {
        if (signal.aborted) return resolve(false);
        const woken = new AbortController();
        const finish = (value: boolean) => {
          deps.timers.clearTimeout(handle);
          signal.removeEventListener("abort", onAbort);
          woken.abort();
          resolve(value);
        };
        const onAbort = () => finish(false);
        const handle = deps.timers.setTimeout(() => finish(true), delay);
        signal.addEventListener("abort", onAbort, { once: true });
        options.wake?.(woken.signal).then(
          () => {
            if (!woken.signal.aborted) finish(true);
          },
          () => undefined,
        );
      });
      if (!waited) return err({ type: "AbortError" });
    }
  };
