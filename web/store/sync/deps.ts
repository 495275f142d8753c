// The collaborators the sync code is built from, passed in so tests can fix them.

import type { RandomBytes } from "../core/random.ts";
import type { Time } from "../core/time.ts";

export interface RandomBytesDep {
  readonly randomBytes: RandomBytes;
}

/** The clock rules read only the milliseconds. */
export interface TimeDep {
  readonly time: Pick<Time, "now">;
}

export interface Random {
  /** A uniform draw from [0, 1) of a plain, non-cryptographic generator. */
  readonly next: () => number;
}

export interface RandomDep {
  readonly random: Random;
}
