import { assert } from "./assert.ts";
import { isDateIso, type DateIso } from "./refinements.ts";

export interface Time {
  /** Milliseconds since 1970 of the same reading as `nowIso`. */
  readonly now: () => number;
  readonly nowIso: () => DateIso;
}

// The instants whose ISO text has a four-digit year: 0000-01-01 to 9999-12-31.
const firstIsoMillis = -62_167_219_200_000;
const lastIsoMillis = 253_402_300_799_999;

/** The wall clock; `readClock` is for tests. */
export const createTime = (readClock: () => number = Date.now): Time => {
  const nowIso = (): DateIso => {
    const millis = readClock();
    // toISOString throws for an instant Date cannot hold; both are the same fault.
    const text = Number.isFinite(millis) && Math.abs(millis) <= 8.64e15 ? new Date(millis).toISOString() : "";
    assert(isDateIso(text), "System clock returned invalid ISO date");
    return text as DateIso;
  };
  // Every write stamps its changes with `now`: the text's milliseconds are the
  // reading cut to a whole millisecond toward zero, so a reading inside the
  // text's range needs no text; any other fails in `nowIso` as before.
  const now = (): number => {
    const millis = Math.trunc(readClock());
    return millis >= firstIsoMillis && millis <= lastIsoMillis ? millis + 0 : Date.parse(nowIso());
  };
  return { nowIso, now };
};
