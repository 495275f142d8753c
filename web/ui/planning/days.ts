// Days of the meal plan and their date keys. A day is the local midnight that
// begins it; steps between days are calendar steps, never multiples of 24 hours,
// because where clocks change a day lasts 23 or 25 hours (and where they change
// at midnight, it begins at 01:00).

import { addDays, addMonths, endOfMonth, isSameDay as sameLocalDay, startOfDay, startOfWeek } from "date-fns";

/** A date key: the day's local calendar date as "yyyy-mm-dd". Keys compare as text. */
export type DateKey = string;

const pad = (n: number, width: number) => String(n).padStart(width, "0");

export function toDateKey(day: Date): DateKey {
  return `${pad(day.getFullYear(), 4)}-${pad(day.getMonth() + 1, 2)}-${pad(day.getDate(), 2)}`;
}

/** The midnight that begins the local day of `year`, `month0` (0-11), `date`; years below 100 are taken as written. */
export function localDay(year: number, month0: number, date: number): Date {
  const day = new Date(2000, 0, 1);
  day.setFullYear(year, month0, date);
  return startOfDay(day);
}

export const today = (now: Date = new Date()): Date => startOfDay(now);

export const nextDay = (day: Date, count = 1): Date => startOfDay(addDays(day, count));

export const monthFirstDay = (year: number, month0: number): Date => localDay(year, month0, 1);

export const monthLastDay = (year: number, month0: number): Date => startOfDay(endOfMonth(monthFirstDay(year, month0)));

/** The keys of a month's first and last day: the bounds of its plan and of its meal queries. */
export function monthKeyRange(year: number, month0: number): { readonly first: DateKey; readonly last: DateKey } {
  return { first: toDateKey(monthFirstDay(year, month0)), last: toDateKey(monthLastDay(year, month0)) };
}

/** The year and month `count` months after the given ones. */
export function stepMonth(year: number, month0: number, count: number): { readonly year: number; readonly month0: number } {
  const moved = addMonths(monthFirstDay(year, month0), count);
  return { year: moved.getFullYear(), month0: moved.getMonth() };
}

/** The Sunday that begins the day's week. */
export const weekStart = (day: Date): Date => startOfDay(startOfWeek(day, { weekStartsOn: 0 }));

/** The Sunday on or before the day and the six days after it. */
export const weekDays = (day: Date): Date[] => {
  const sunday = weekStart(day);
  return Array.from({ length: 7 }, (_, i) => nextDay(sunday, i));
};

/** The month's grid: whole weeks from the Sunday on or before the 1st to the Saturday on or after the last day. */
export function monthGridDays(year: number, month0: number): Date[] {
  const first = monthFirstDay(year, month0);
  const lead = first.getDay();
  const count = lead + monthLastDay(year, month0).getDate();
  const start = weekStart(first);
  return Array.from({ length: Math.ceil(count / 7) * 7 }, (_, i) => nextDay(start, i));
}

export const isSameDay = (a: Date, b: Date): boolean => sameLocalDay(a, b);
export const isInMonth = (day: Date, year: number, month0: number): boolean => day.getFullYear() === year && day.getMonth() === month0;
export const isToday = (day: Date, now: Date = new Date()): boolean => sameLocalDay(day, now);

const monthYear = new Intl.DateTimeFormat("en-US", { month: "long", year: "numeric" });
const weekdayMonthDay = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric" });

/** "March 2026": the name of the month's plan and the month view's heading. */
export const monthTitle = (year: number, month0: number): string => monthYear.format(monthFirstDay(year, month0));

/** "Monday, March 16". */
export const longDayText = (day: Date): string => weekdayMonthDay.format(day);

const shortMonthDay = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
const shortMonthDayYear = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" });
const weekdayShortMonthDay = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "short", day: "numeric" });
const longWeekday = new Intl.DateTimeFormat("en-US", { weekday: "long" });
const shortWeekday = new Intl.DateTimeFormat("en-US", { weekday: "short" });
const longMonthDay = new Intl.DateTimeFormat("en-US", { month: "long", day: "numeric" });

/** "Mar 1 – Mar 7, 2026": the week from its Sunday. */
export const weekTitle = (sunday: Date): string => `${shortMonthDay.format(sunday)} \u2013 ${shortMonthDayYear.format(nextDay(sunday, 6))}`;
/** "Tuesday, Mar 3". */
export const weekdayShortDayText = (day: Date): string => weekdayShortMonthDay.format(day);
/** "Tuesday". */
export const weekdayText = (day: Date): string => longWeekday.format(day);
/** "Tue". */
export const shortWeekdayText = (day: Date): string => shortWeekday.format(day);
/** "March 3". */
export const monthDayText = (day: Date): string => longMonthDay.format(day);
