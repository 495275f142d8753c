import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { TIMER_PATTERN, detectTimers, formatTimer } from "./timers.ts";

describe("detectTimers", () => {
  test.each([
    ["hours and minutes make one timer", "Bake 1 hour and 30 minutes", [[5400, "1 hour and 30 minutes"]]],
    ["a range counts its upper bound", "rest 10 to 15 minutes", [[900, "10 to 15 minutes"]]],
    ["a range is the whole phrase", "Cook 5 to 7 minutes", [[420, "5 to 7 minutes"]]],
    ["an hours range with minutes after it", "braise 1 to 2 hours and 15 minutes", [[8100, "1 to 2 hours and 15 minutes"]]],
    ["or with no second number is no range", "cook 5 minutes or until golden", [[300, "5 minutes"]]],
    ["short units run together", "1h30m", [[5400, "1h30m"]]],
    ["a comma joins hours and minutes", "2 hours, 30 minutes", [[9000, "2 hours, 30 minutes"]]],
    ["a comma without minutes stays text", "Simmer for 2 hours, stirring", [[7200, "2 hours"]]],
    ["and without minutes stays text", "cook 2 hours and serve", [[7200, "2 hours"]]],
    ["seconds", "Microwave 45 seconds", [[45, "45 seconds"]]],
    ["nothing lasts 0 seconds", "0 minutes", []],
    ["a unit word must not run on", "2 slices", []],
    ["a hyphen range is one phrase, timed by its upper bound", "Bake 8-10 minutes", [[600, "8-10 minutes"]]],
    ["a dash range with blanks, in hours", "braise 1 – 2 hours", [[7200, "1 – 2 hours"]]],
    ["a seconds range", "blitz 30—45 seconds", [[45, "30—45 seconds"]]],
    ["a dash before a lone number is no range", "oven at 200 - then 5 minutes", [[300, "5 minutes"]]],
    ["upper case", "BAKE 20 MINS", [[1200, "20 MINS"]]],
    ["several in one step", "Fry 3 min, then rest 30 sec", [[180, "3 min"], [30, "30 sec"]]],
    ["no-break space between number and unit", "wait 5\u00a0minutes", [[300, "5\u00a0minutes"]]],
    ["a number of hundreds of digits is no timer", `${"9".repeat(400)} minutes`, []],
  ])("%s", (_name, text, expected) => {
    const timers = detectTimers(text);
    expect(timers.map((t) => [t.seconds, t.text])).toEqual(expected);
    for (const timer of timers) expect(text.slice(timer.startIndex, timer.endIndex)).toBe(timer.text);
  });

  test.each(["8-10", "8–10", "8 – 10", "8—10", "8 to 10", "8 or 10", "8 To 10"])("every spelling of a range gives one time: %s minutes", (range) => {
    const text = `Bake ${range} minutes, until set.`;
    expect(detectTimers(text)).toEqual([{ text: `${range} minutes`, seconds: 600, startIndex: 5, endIndex: 5 + range.length + 8 }]);
  });

  test("the hours phrase of 2 hours ends right after its unit", () => {
    expect(detectTimers("cook 2 hours and serve")).toEqual([{ text: "2 hours", seconds: 7200, startIndex: 5, endIndex: 12 }]);
  });

  // The same pattern without the start-of-run guard: every match must stay as it was.
  const UNGUARDED = new RegExp(TIMER_PATTERN.source.replaceAll("(?<!\\d)", ""), "gi");
  test("starting numbers only at a run's first digit changes no match", () => {
    const piece = fc.constantFrom("1", "2", "0", "9", "12", " ", "to", "h", "m", "s", "min", "hours", "and", ",", "x", "-", "sec", "or");
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 14 }).map((p) => p.join("")), (text) => {
        const guarded = [...text.matchAll(TIMER_PATTERN)].map((m) => [m.index, m[0]]);
        const plain = [...text.matchAll(UNGUARDED)].map((m) => [m.index, m[0]]);
        expect(guarded).toEqual(plain);
      }),
      { numRuns: 3000 },
    );
  });

  test("a long digit run is read once", () => {
    expect(detectTimers("1".repeat(50_000))).toEqual([]);
    expect(detectTimers(`${"0".repeat(50_000)}5 s`).map((t) => t.seconds)).toEqual([5]);
  });
});

test.each([
  [3909, "1:05:09"],
  [270, "04:30"],
  [0, "00:00"],
  [3600, "1:00:00"],
  [59, "00:59"],
  [36000 + 61, "10:01:01"],
])("formatTimer(%i) is %s", (seconds, text) => {
  expect(formatTimer(seconds)).toBe(text);
});
