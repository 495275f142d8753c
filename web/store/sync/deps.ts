// The collaborators the sync code is built from, passed in so tests can fix them.

import type { RandomBytes } from "../engine/random.ts";

export interface RandomBytesDep {
  readonly randomBytes: RandomBytes;
}

export interface Time {
  /** Wall-clock milliseconds since 1970. */
  readonly now: () => number;
}

export interface TimeDep {
  readonly time: Time;
}
