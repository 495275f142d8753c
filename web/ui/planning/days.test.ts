// Runs once per time zone of `zonedTestZones` (vitest.config.ts).
import { describe, expect, test } from "vitest";
import { localDay, longDayText, monthKeyRange, monthTitle, nextDay, stepMonth, toDateKey } from "./days.ts";

const zone = process.env.TZ;

test("the run's time zone is in force", () => {
  const clock = (timeZone?: string) =>
    new Intl.DateTimeFormat("en-US", { dateStyle: "short", timeStyle: "short", hourCycle: "h23", ...(timeZone ? { timeZone } : {}) });
  for (const at of [Date.UTC(2024, 0, 15, 12), Date.UTC(2024, 6, 15, 12)]) expect(clock().format(at)).toBe(clock(zone).format(at));
});

// The local calendar date as the platform's own formatter writes it.
const isoDate = new Intl.DateTimeFormat("en-CA", { year: "numeric", month: "2-digit", day: "2-digit" });
const followingDate = (key: string) => new Date(Date.parse(`${key}T00:00:00Z`) + 86_400_000).toISOString().slice(0, 10);

describe(`days and keys in ${zone ?? "the machine's zone"}`, () => {
  test("1,100 consecutive days from 1 January 2024: local midnights, each key the next calendar date", () => {
    let day = localDay(2024, 0, 1);
    let previous: string | null = null;
    for (let i = 0; i < 1100; i++) {
      const key = toDateKey(day);
      expect(key).toBe(isoDate.format(day));
      // A day begins at midnight, or at the first instant after it where clocks skip midnight.
      expect(isoDate.format(new Date(day.getTime() - 1))).not.toBe(key);
      if (previous !== null) expect([key, i]).toEqual([followingDate(previous), i]);
      previous = key;
      day = nextDay(day);
    }
    expect(previous).toBe("2027-01-04");
  });

  test("Santiago's day that begins at 01:00 has its own key, also when stepped to", () => {
    const start = localDay(2024, 8, 8);
    if (zone === "America/Santiago") expect(start.getHours()).toBe(1);
    expect(toDateKey(start)).toBe("2024-09-08");
    expect(toDateKey(nextDay(localDay(2024, 8, 7)))).toBe("2024-09-08");
    expect(toDateKey(nextDay(start))).toBe("2024-09-09");
  });

  test.each([
    ["a leap February", 2024, 1, "2024-02-01", "2024-02-29"],
    ["a common February", 2023, 1, "2023-02-01", "2023-02-28"],
    ["December", 2023, 11, "2023-12-01", "2023-12-31"],
    ["January", 2024, 0, "2024-01-01", "2024-01-31"],
  ])("month keys of %s", (_case, year, month0, first, last) => {
    expect(monthKeyRange(year, month0)).toEqual({ first, last });
  });

  test("months step across the year's end both ways", () => {
    expect(stepMonth(2023, 11, 1)).toEqual({ year: 2024, month0: 0 });
    expect(stepMonth(2024, 0, -1)).toEqual({ year: 2023, month0: 11 });
  });

  test("en-US texts: the plan name and the scheduled day", () => {
    expect(monthTitle(2026, 2)).toBe("March 2026");
    expect(longDayText(localDay(2026, 2, 16))).toBe("Monday, March 16");
  });
});
