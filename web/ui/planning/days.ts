// Days of the meal plan and their date keys. A day is the local midnight that
// begins it; steps between days are calendar steps, never multiples of 24 hours,
// because where clocks change a day lasts 23 or 25 hours (and where they change
// at midnight, it begins at 01:00).

import { addDays, addMonths, endOfMonth, startOfDay } from "date-fns";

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

const monthYear = new Intl.DateTimeFormat("en-US", { month: "long", year: "numeric" });
const weekdayMonthDay = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric" });

/** "March 2026": the name of the month's plan and the month view's heading. */
export const monthTitle = (year: number, month0: number): string => monthYear.format(monthFirstDay(year, month0));

/** "Monday, March 16". */
export const longDayText = (day: Date): string => weekdayMonthDay.format(day);
