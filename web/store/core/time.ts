import { assert } from "./assert.ts";
import { isDateIso, type DateIso } from "./refinements.ts";

export interface Time {
  /** Milliseconds since 1970 of the same reading as `nowIso`. */
  readonly now: () => number;
  readonly nowIso: () => DateIso;
}

/** The wall clock; `readClock` is for tests. */
export const createTime = (readClock: () => number = Date.now): Time => {
  const nowIso = (): DateIso => {
    const millis = readClock();
    // toISOString throws for an instant Date cannot hold; both are the same fault.
    const text = Number.isFinite(millis) && Math.abs(millis) <= 8.64e15 ? new Date(millis).toISOString() : "";
    assert(isDateIso(text), "System clock returned invalid ISO date");
    return text as DateIso;
  };
  return { nowIso, now: () => Date.parse(nowIso()) };
};
