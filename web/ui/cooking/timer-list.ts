// The cooking timers as a list of values and the pure steps on it. A running
// timer keeps its deadline and its remaining time is read off the clock, so a
// window whose timers the browser throttled (hidden, minimised) still rings on
// time: the next tick, or the page becoming visible, catches up at once.

export type CookingTimer = {
  readonly id: string;
  /** The phrase the timer came from. */
  readonly label: string;
  readonly totalSeconds: number;
  readonly remainingSeconds: number;
  readonly isRunning: boolean;
  readonly isFinished: boolean;
  /** Epoch milliseconds at which a running timer reaches 0; null while paused or finished. */
  readonly deadline: number | null;
};

export const newTimerId = (now: number): string => `${now}-${Math.random()}`;

export function startedTimer(id: string, label: string, seconds: number, now: number): CookingTimer {
  return { id, label, totalSeconds: seconds, remainingSeconds: seconds, isRunning: true, isFinished: false, deadline: now + seconds * 1000 };
}

const remainingAt = (deadline: number, now: number): number => Math.max(0, Math.ceil((deadline - now) / 1000));

/**
 * Milliseconds until the first running timer's shown second goes down (for the
 * last second, its deadline), or null when none runs. Ticks come then rather
 * than on a fixed beat, so "00:00" shows when the time is up and not up to a
 * second later.
 */
export function msUntilNextChange(timers: readonly CookingTimer[], now: number): number | null {
  let next: number | null = null;
  for (const timer of timers) {
    if (!timer.isRunning || timer.deadline === null) continue;
    const left = timer.deadline - now;
    const change = left <= 0 ? 0 : left - (Math.ceil(left / 1000) - 1) * 1000;
    if (next === null || change < next) next = change;
  }
  return next;
}

/** Each running timer's remaining time read off the clock; the same list when nothing changed. */
export function tickTimers(timers: readonly CookingTimer[], now: number): readonly CookingTimer[] {
  let changed = false;
  const next = timers.map((timer) => {
    if (!timer.isRunning || timer.isFinished || timer.deadline === null) return timer;
    const remainingSeconds = remainingAt(timer.deadline, now);
    if (remainingSeconds === 0) {
      changed = true;
      return { ...timer, remainingSeconds: 0, isRunning: false, isFinished: true, deadline: null };
    }
    if (remainingSeconds === timer.remainingSeconds) return timer;
    changed = true;
    return { ...timer, remainingSeconds };
  });
  return changed ? next : timers;
}

function updateTimer(
  timers: readonly CookingTimer[],
  id: string,
  change: (timer: CookingTimer) => CookingTimer,
): readonly CookingTimer[] {
  const at = timers.findIndex((timer) => timer.id === id);
  if (at === -1) return timers;
  const changed = change(timers[at]!);
  if (changed === timers[at]) return timers;
  return timers.map((timer, i) => (i === at ? changed : timer));
}

/** Running to paused, keeping the time left; paused to running with a new deadline. Finished timers stay. */
export function togglePause(timers: readonly CookingTimer[], id: string, now: number): readonly CookingTimer[] {
  return updateTimer(timers, id, (timer) => {
    if (timer.isFinished) return timer;
    if (timer.isRunning && timer.deadline !== null) {
      // A pause that lands on 0 is the finish the next tick would have found.
      const left = remainingAt(timer.deadline, now);
      if (left === 0) return { ...timer, remainingSeconds: 0, isRunning: false, isFinished: true, deadline: null };
      return { ...timer, remainingSeconds: left, isRunning: false, deadline: null };
    }
    return { ...timer, isRunning: true, deadline: now + timer.remainingSeconds * 1000 };
  });
}

export function resetTimer(timers: readonly CookingTimer[], id: string, now: number): readonly CookingTimer[] {
  return updateTimer(timers, id, (timer) => startedTimer(timer.id, timer.label, timer.totalSeconds, now));
}

export function dismissTimer(timers: readonly CookingTimer[], id: string): readonly CookingTimer[] {
  return timers.some((timer) => timer.id === id) ? timers.filter((timer) => timer.id !== id) : timers;
}
