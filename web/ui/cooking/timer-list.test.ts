import { expect, test } from "vitest";
import { msUntilNextChange, startedTimer, tickTimers, togglePause } from "./timer-list.ts";

const at = 1_000_000;

test.each([
  ["a timer just started changes its shown second a second later", [startedTimer("a", "6 s", 6, at)], at, 1000],
  ["400 ms in, 600 ms are left of the shown second", [startedTimer("a", "6 s", 6, at)], at + 400, 600],
  ["in its last second, the wait runs to the deadline", [startedTimer("a", "6 s", 6, at)], at + 5300, 700],
  ["past its deadline, at once", [startedTimer("a", "6 s", 6, at)], at + 6200, 0],
  ["the soonest of several", [startedTimer("a", "6 s", 6, at), startedTimer("b", "2 s", 2, at + 250)], at + 1100, 150],
  ["a paused timer waits for nothing", togglePause([startedTimer("a", "6 s", 6, at)], "a", at + 100), at + 500, null],
  ["no timers, no wait", [], at, null],
])("msUntilNextChange: %s", (_rule, timers, now, wait) => {
  expect(msUntilNextChange(timers, now)).toBe(wait);
});

test("read at each change, a 6 s timer shows every second rounded up and 0 when its 6 s are up", () => {
  let timers = [startedTimer("a", "6 s", 6, at)];
  let now = at;
  const shown: [number, number][] = [];
  while (!timers[0]!.isFinished) {
    now += msUntilNextChange(timers, now)!;
    timers = [...tickTimers(timers, now)];
    shown.push([now - at, timers[0]!.remainingSeconds]);
  }
  expect(shown).toEqual([[1000, 5], [2000, 4], [3000, 3], [4000, 2], [5000, 1], [6000, 0]]);
});
