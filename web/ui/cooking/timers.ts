import { pattern, trimSpace } from "../../ingredients/index.ts";
import { OPTIONAL_RANGE_START } from "../../ingredients/ranges.ts";
import type { TimerMatch } from "./types.ts";

// Three alternatives, tried in this order at each position: hours (with an
// optional minutes phrase after blanks, "and" or a comma), minutes, seconds.
// A range ("8-10", "8 to 10", "8 or 10 minutes") is one phrase, timed by its
// upper bound: the number right before the unit. Each first number starts
// only at the first digit of a run: otherwise a long digit run is retried
// from every one of its digits (quadratic), and a match inside a run implies
// one at its start.
const HOURS = `(?<!\\d)${OPTIONAL_RANGE_START}(\\d+)\\s*(?:hours?|hrs?|h)(?![a-zA-Z])(?:\\s*(?:(?:and|,)\\s*)?(\\d+)\\s*(?:minutes?|mins?|m)(?![a-zA-Z]))?`;
const MINUTES = `(?<!\\d)${OPTIONAL_RANGE_START}(\\d+)\\s*(?:minutes?|mins?|m)(?![a-zA-Z])`;
const SECONDS = `(?<!\\d)${OPTIONAL_RANGE_START}(\\d+)\\s*(?:seconds?|secs?|s)(?![a-zA-Z])`;

/** Time phrases in step text: global and case-insensitive; groups 1–2 hours and minutes, 3 minutes, 4 seconds. */
export const TIMER_PATTERN: RegExp = pattern(`${HOURS}|${MINUTES}|${SECONDS}`, "gi");

function secondsOf(match: RegExpExecArray): number {
  const [, hours, hourMinutes, minutes, seconds] = match;
  if (hours !== undefined) return Number(hours) * 3600 + (hourMinutes === undefined ? 0 : Number(hourMinutes) * 60);
  if (minutes !== undefined) return Number(minutes) * 60;
  return Number(seconds);
}

/** Every time phrase worth more than 0 seconds, from the start of the text. */
export function detectTimers(text: string): TimerMatch[] {
  const timers: TimerMatch[] = [];
  // The scan runs to its end in one go, which leaves the shared pattern at 0 again.
  const scan = TIMER_PATTERN;
  scan.lastIndex = 0;
  for (let match = scan.exec(text); match !== null; match = scan.exec(text)) {
    const seconds = secondsOf(match);
    // A number of hundreds of digits reads as Infinity: no timer can count that down.
    if (!(seconds > 0 && Number.isFinite(seconds))) continue;
    timers.push({ text: trimSpace(match[0]), seconds, startIndex: match.index, endIndex: match.index + match[0].length });
  }
  return timers;
}

const twoDigits = (n: number): string => String(n).padStart(2, "0");

/** 1:05:09 with hours, else 04:30. */
export function formatTimer(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const r = seconds % 60;
  return h > 0 ? `${h}:${twoDigits(m)}:${twoDigits(r)}` : `${twoDigits(m)}:${twoDigits(r)}`;
}
