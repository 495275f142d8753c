// Reading free-text recipe times ("1 hr 30 mins", "PT1H30M", "45") as minutes,
// for the time filters and sorts of recipe lists.

// Each number is tried only from the start of its digit run: without the
// look-behind a failed run is retried from every later digit, quadratic in its length.
const isoDuration = /pt(?:(\d+)h(?:(\d+)m)?|(\d+)m)/;
const hoursPart = /(?<!\d)(\d+)\s*(?:hours?|hrs?|h)/;
const minutesPart = /(?<!\d)(\d+)\s*(?:minutes?|mins?|m)(?!\s*(?:hours?|hrs?|h))/;
const plainNumber = /^\d+$/;

/** Minutes, or null when the text names no time above 0. An ISO form is taken alone, even at 0. */
export function parseDurationMinutes(text: string | null | undefined): number | null {
  if (text === null || text === undefined || text === "") return null;
  const lower = text.toLowerCase().trim();
  let minutes: number;
  const iso = isoDuration.exec(lower);
  if (iso !== null) {
    minutes = Number(iso[1] ?? 0) * 60 + Number(iso[2] ?? iso[3] ?? 0);
  } else {
    minutes = 60 * Number(hoursPart.exec(lower)?.[1] ?? 0) + Number(minutesPart.exec(lower)?.[1] ?? 0);
    if (minutes === 0 && plainNumber.test(lower)) minutes = Number(lower);
  }
  return minutes > 0 ? minutes : null;
}

type RecipeTimes = { readonly totalTime?: string | null | undefined; readonly cookTime?: string | null | undefined };

const filled = (text: string | null | undefined): string | null => (text != null && text.trim() !== "" ? text : null);

/** The recipe's time as shown: the total time, else the cook time; a cleared or blank total counts as none. */
export const recipeTimeText = ({ totalTime, cookTime }: RecipeTimes): string | null => filled(totalTime) ?? filled(cookTime);

/** The recipe's time in minutes: the total time when it reads as one, else the cook time. */
export const recipeTimeMinutes = ({ totalTime, cookTime }: RecipeTimes): number | null =>
  parseDurationMinutes(totalTime) ?? parseDurationMinutes(cookTime);
