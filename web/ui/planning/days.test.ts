// Runs once per time zone of `zonedTestZones` (vitest.config.ts).
import { describe, expect, test } from "vitest";
import { isInMonth, localDay, longDayText, monthGridDays, monthKeyRange, monthTitle, nextDay, stepMonth, toDateKey, weekDays, weekTitle } from "./days.ts";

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

  test.each([
    ["March 2023 (1st a Wednesday)", 2023, 2, 35, "2023-02-26", "2023-04-01"],
    ["July 2023 (31 days, 1st a Saturday)", 2023, 6, 42, "2023-06-25", "2023-08-05"],
    ["February 2015 (28 days, 1st a Sunday)", 2015, 1, 28, "2015-02-01", "2015-02-28"],
    ["March 2024 (London's clocks change on the last Sunday)", 2024, 2, 42, "2024-02-25", "2024-04-06"],
    ["September 2024 (Santiago's day from 01:00)", 2024, 8, 35, "2024-09-01", "2024-10-05"],
  ])("month grid of %s", (_case, year, month0, cells, first, last) => {
    const grid = monthGridDays(year, month0);
    expect(grid).toHaveLength(cells);
    expect([toDateKey(grid[0]!), toDateKey(grid.at(-1)!)]).toEqual([first, last]);
    expect(grid[0]!.getDay()).toBe(0);
    expect(new Set(grid.map(toDateKey)).size).toBe(cells);
    expect(grid.filter((day) => isInMonth(day, year, month0)).map((day) => day.getDate())).toEqual(
      Array.from({ length: Number(monthKeyRange(year, month0).last.slice(8)) }, (_, i) => i + 1),
    );
  });

  test.each([
    ["London spring", localDay(2024, 2, 31), "2024-03-31"],
    ["London autumn", localDay(2024, 9, 30), "2024-10-27"],
    ["Santiago spring", localDay(2024, 8, 10), "2024-09-08"],
    ["Lord Howe autumn", localDay(2024, 3, 7), "2024-04-07"],
    ["a year's turn", localDay(2026, 0, 1), "2025-12-28"],
  ])("a week across a clock change (%s) is seven distinct midnights from Sunday", (_case, day, sunday) => {
    const week = weekDays(day);
    expect(toDateKey(week[0]!)).toBe(sunday);
    expect(week.map((d) => d.getDay())).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(new Set(week.map(toDateKey)).size).toBe(7);
    for (const d of week) expect(isoDate.format(new Date(d.getTime() - 1))).not.toBe(toDateKey(d));
  });

  test("week title", () => {
    expect(weekTitle(localDay(2026, 2, 1))).toBe("Mar 1 \u2013 Mar 7, 2026");
    expect(weekTitle(localDay(2025, 11, 28))).toBe("Dec 28 \u2013 Jan 3, 2026");
  });
});
