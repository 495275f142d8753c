// Reading free-text recipe times ("1 hr 30 mins", "PT1H30M", "45") as minutes,
// for the time filters and sorts of recipe lists.

const isoDuration = /pt(?:(\d+)h)?(?:(\d+)m)?/;
const hoursPart = /(\d+)\s*(?:hours?|hrs?|h)/;
const minutesPart = /(\d+)\s*(?:minutes?|mins?|m)(?!\s*(?:hours?|hrs?|h))/;
const plainNumber = /^(\d+)$/;

/** Minutes, or null when the text names no time (or none above 0, outside the ISO form). */
export function parseDurationMinutes(text: string | null | undefined): number | null {
  if (text === null || text === undefined || text === "") return null;
  const lower = text.toLowerCase().trim();
  const iso = isoDuration.exec(lower);
  if (iso !== null && (iso[1] !== undefined || iso[2] !== undefined)) return Number(iso[1] ?? 0) * 60 + Number(iso[2] ?? 0);
  let minutes = 60 * Number(hoursPart.exec(lower)?.[1] ?? 0) + Number(minutesPart.exec(lower)?.[1] ?? 0);
  if (minutes === 0) minutes = Number(plainNumber.exec(lower)?.[1] ?? 0);
  return minutes > 0 ? minutes : null;
}
