// The sync status in plain words: when this device last synced, and what keeps
// it from syncing, each with what to do about it.
import { isClockWrong, type SyncStatus } from "../../store/client/index.ts";

export type SyncProblemKind = "clock" | "token" | "unreachable" | "refused";

export interface SyncProblem {
  readonly kind: SyncProblemKind;
  /** Short enough for the notice. */
  readonly text: string;
  /** What to do, for the settings screen. */
  readonly action: string;
}

const minute = 60_000;
const hour = 60 * minute;
const day = 24 * hour;

const plural = (count: number, unit: string) => `${count} ${unit}${count === 1 ? "" : "s"}`;

/** A difference of time as a person would say it: "10 minutes", "3 hours", "1 day". */
export const differenceText = (ms: number): string => {
  const size = Math.abs(ms);
  const minutes = Math.round(size / minute);
  if (minutes < 60) return plural(Math.max(minutes, 1), "minute");
  const hours = Math.round(size / hour);
  if (hours < 24) return plural(hours, "hour");
  return plural(Math.round(size / day), "day");
};

export const clockText = (offset: number): string =>
  `This device's clock is ${differenceText(offset)} ${offset < 0 ? "behind" : "ahead"}. Changes will sync once it is set right.`;

const refusedText: Record<NonNullable<SyncStatus["refused"]>, string> = {
  clock: "The relay refused this device's changes because of its clock. They are kept here and sent again.",
  write: "The relay refused this device's changes. They are kept here and sent again.",
  quota: "The relay is full and refused this device's changes. They are kept here and sent again.",
  writeKey: "The relay refused this device's changes for this account. They are kept here.",
};

const refusedAction: Record<NonNullable<SyncStatus["refused"]>, string> = {
  clock: "Set this device's date and time right, or let the system set them automatically.",
  write: "Nothing to do: they are sent again on their own. If this lasts, ask whoever runs the relay.",
  quota: "Ask whoever runs the relay for more room, or use another relay under Relay Server.",
  writeKey: "This account was started again elsewhere. Restore it from its sync code under Sync Devices.",
};

/** What keeps this device from syncing, the most pressing first. */
export const syncProblems = (status: SyncStatus): readonly SyncProblem[] => {
  const problems: SyncProblem[] = [];
  if (isClockWrong(status))
    problems.push({
      kind: "clock",
      text: clockText(status.clockOffset!),
      action: "Set this device's date and time right, or let the system set them automatically.",
    });
  if (status.reach === "refused")
    problems.push({
      kind: "token",
      text: "The relay refused this device's token.",
      action: "Check the token under Relay Server, then Save & Reconnect.",
    });
  if (status.reach === "unreachable")
    problems.push({
      kind: "unreachable",
      text: "The relay can't be reached. Changes are kept on this device.",
      action: "Check this device's network and the address under Relay Server. It is tried again on its own.",
    });
  // A refusal for the clock is told by the clock's own line when that is shown.
  if (status.refused !== null && !(status.refused === "clock" && problems.some((p) => p.kind === "clock")))
    problems.push({ kind: "refused", text: refusedText[status.refused], action: refusedAction[status.refused] });
  return problems;
};

/** "Last synced just now", "... 5 minutes ago", "... 3 hours ago", "... on 12 March". */
export const lastSyncedText = (lastSyncedAt: number | null, now: number): string => {
  if (lastSyncedAt === null) return "Not synced yet since Sorbel started.";
  const ago = Math.max(0, now - lastSyncedAt);
  if (ago < minute) return "Last synced just now.";
  if (ago < hour) return `Last synced ${plural(Math.floor(ago / minute), "minute")} ago.`;
  if (ago < day) return `Last synced ${plural(Math.floor(ago / hour), "hour")} ago.`;
  return `Last synced on ${new Date(lastSyncedAt).toLocaleDateString(undefined, { day: "numeric", month: "long" })}.`;
};
