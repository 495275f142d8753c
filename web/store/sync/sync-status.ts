// What a person needs to know of the sync: when this device last synced, and
// why it cannot when it cannot. The worker keeps it and posts every change.

/** How the relay connection stands. */
export type RelayReach =
  /** Not yet answered since the start. */
  | "connecting"
  | "connected"
  /** Nothing answers at the relay's address. */
  | "unreachable"
  /** The relay answers but does not let this device connect: in practice its token. */
  | "refused";

/** Why the relay refused this device's changes, as far as the device can tell. */
export type ChangesRefusal = "clock" | "quota" | "writeKey" | "write";

export interface SyncStatus {
  readonly reach: RelayReach;
  /** The device's wall-clock milliseconds at the end of the last full exchange with the relay. */
  readonly lastSyncedAt: number | null;
  /** The relay refused changes since the last exchange that went through whole. */
  readonly refused: ChangesRefusal | null;
  /** How far this device's clock is ahead of the relay's (negative: behind), once read. */
  readonly clockOffset: number | null;
  /** The largest difference the sync accepts. */
  readonly maxDrift: number;
}

export const initialSyncStatus = (maxDrift: number): SyncStatus => ({
  reach: "connecting",
  lastSyncedAt: null,
  refused: null,
  clockOffset: null,
  maxDrift,
});

/** Whether the device's clock is off by more than the sync accepts. */
export const isClockWrong = (status: Pick<SyncStatus, "clockOffset" | "maxDrift">): boolean =>
  status.clockOffset !== null && Math.abs(status.clockOffset) > status.maxDrift;

// A clock reading moves by milliseconds on every look: only a change a person
// would see in the notice counts.
const offsetStep = 1000;

const sameStatus = (a: SyncStatus, b: SyncStatus): boolean =>
  a.reach === b.reach &&
  a.lastSyncedAt === b.lastSyncedAt &&
  a.refused === b.refused &&
  a.maxDrift === b.maxDrift &&
  (a.clockOffset === null || b.clockOffset === null
    ? a.clockOffset === b.clockOffset
    : Math.abs(a.clockOffset - b.clockOffset) < offsetStep && isClockWrong(a) === isClockWrong(b));

/** Holds the status and tells `onChange` of every change a person would notice. */
export const createSyncStatusKeeper = (maxDrift: number, onChange: (status: SyncStatus) => void) => {
  let current = initialSyncStatus(maxDrift);
  return {
    get: () => current,
    update: (change: Partial<Omit<SyncStatus, "maxDrift">>) => {
      const next = { ...current, ...change };
      // A small move of the offset is not kept either: the next is judged against what was told.
      if (sameStatus(current, next)) return;
      current = next;
      onChange(next);
    },
  };
};
