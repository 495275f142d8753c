// The collaborators the sync code is built from, passed in so tests can fix them.

export interface RandomBytes {
  /** `length` bytes from the platform's cryptographic random source. */
  readonly create: (length: number) => Uint8Array;
}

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
