// The timers of one cooking session: a tick when the next shown second of a
// running timer is due, each tick one state change made from the previous list
// (so taps between ticks are kept); a tick that changes nothing keeps the list.
import { useCallback, useEffect, useRef, useState } from "react";
import { createBeeper, type Beeper } from "./beep.ts";
import {
  dismissTimer as dismissIn,
  newTimerId,
  resetTimer as resetIn,
  startedTimer,
  tickTimers,
  togglePause,
  msUntilNextChange,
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

  // Bumped by every tick, so a tick that changed nothing (one that came a hair
  // early) still schedules the next.
  const [ticks, setTicks] = useState(0);
  const tick = useCallback(() => {
    setTimers((list) => tickTimers(list, clock.current()));
    setTicks((n) => n + 1);
  }, []);
  useEffect(() => {
    const delay = msUntilNextChange(timers, clock.current());
    if (delay === null) return;
    // A tick that comes a hair early changes nothing and schedules the rest of the wait.
    const id = setTimeout(tick, delay);
    return () => clearTimeout(id);
  }, [timers, ticks, tick]);

  useEffect(() => {
    // A hidden window's timers are throttled: catch up as soon as it shows again.
    const onVisible = () => {
      if (document.visibilityState === "visible") tick();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      beeper.current?.close();
      beeper.current = null;
    };
  }, [tick]);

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
