// The collaborators the sync code is built from, passed in so tests can fix them.

import type { RandomBytes } from "../engine/random.ts";
import type { Time } from "../engine/time.ts";

export interface RandomBytesDep {
  readonly randomBytes: RandomBytes;
}

/** The clock rules read only the milliseconds. */
export interface TimeDep {
  readonly time: Pick<Time, "now">;
}
