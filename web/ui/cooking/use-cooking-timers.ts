// The timers of one cooking session: one interval for as long as cooking mode is
// open, each tick one state change made from the previous list (so taps between
// ticks are kept), and a tick that changes nothing keeps the list as it is.
import { useCallback, useEffect, useRef, useState } from "react";
import { createBeeper, type Beeper } from "./beep.ts";
import {
  dismissTimer as dismissIn,
  newTimerId,
  resetTimer as resetIn,
  startedTimer,
  tickTimers,
  togglePause,
  type CookingTimer,
} from "./timer-list.ts";

export const TICK_MS = 1000;

export type CookingTimers = {
  readonly timers: readonly CookingTimer[];
  readonly startTimer: (label: string, seconds: number) => string;
  readonly pauseTimer: (id: string) => void;
  readonly dismissTimer: (id: string) => void;
  readonly resetTimer: (id: string) => void;
};

export type CookingTimersOptions = {
  readonly now?: () => number;
  readonly makeBeeper?: () => Beeper;
};

export function useCookingTimers(options: CookingTimersOptions = {}): CookingTimers {
  const now = options.now ?? Date.now;
  const [timers, setTimers] = useState<readonly CookingTimer[]>([]);
  const clock = useRef(now);
  clock.current = now;
  const beeper = useRef<Beeper | null>(null);
  const makeBeeper = options.makeBeeper ?? createBeeper;
  const beeperOf = useCallback((): Beeper => (beeper.current ??= makeBeeper()), [makeBeeper]);

  useEffect(() => {
    const tick = () => setTimers((list) => tickTimers(list, clock.current()));
    const id = setInterval(tick, TICK_MS);
    // A hidden window's intervals are throttled: catch up as soon as it shows again.
    const onVisible = () => {
      if (document.visibilityState === "visible") tick();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(id);
      document.removeEventListener("visibilitychange", onVisible);
      beeper.current?.close();
      beeper.current = null;
    };
  }, []);

  // Beeps once per finish, outside the state updates (which React may run twice).
  const rung = useRef(new Set<string>());
  useEffect(() => {
    const finished = new Set(timers.filter((timer) => timer.isFinished).map((timer) => timer.id));
    for (const id of finished) if (!rung.current.has(id)) beeperOf().beep();
    rung.current = finished;
  }, [timers, beeperOf]);

  const startTimer = useCallback(
    (label: string, seconds: number) => {
      beeperOf().prepare();
      const at = clock.current();
      const id = newTimerId(at);
      setTimers((list) => [...list, startedTimer(id, label, seconds, at)]);
      return id;
    },
    [beeperOf],
  );
  const pauseTimer = useCallback((id: string) => setTimers((list) => togglePause(list, id, clock.current())), []);
  const resetTimer = useCallback((id: string) => setTimers((list) => resetIn(list, id, clock.current())), []);
  const dismissTimer = useCallback((id: string) => setTimers((list) => dismissIn(list, id)), []);
  return { timers, startTimer, pauseTimer, dismissTimer, resetTimer };
}
