import { expect, test } from "vitest";
import { parseDurationMinutes } from "./durations.ts";

test.each([
  ["hours and minutes in words", "1 hr 30 mins", 90],
  ["letters without blanks", "1h30m", 90],
  ["a plain number is minutes", "45", 45],
  ["ISO-8601, hours only", "PT2H", 120],
  ["ISO-8601 zero is kept", "PT0M", 0],
  ["the first hours and minutes anywhere in the text", "10 mins (plus 2 hours chilling)", 130],
  ["a number before hours is not minutes", "2 hours", 120],
  ["no time", "Overnight", null],
  ["zero is unknown", "0", null],
  ["blank", "   ", null],
  ["empty", "", null],
  ["missing", null, null],
])("%s: %j", (_case, text, minutes) => {
  expect(parseDurationMinutes(text)).toBe(minutes);
});
