import { describe, expect, test } from "vitest";
import type { SyncStatus } from "../../store/client/index.ts";
import { clockText, differenceText, lastSyncedText, syncProblems } from "./sync-status-text.ts";

const minute = 60_000;
const status = (change: Partial<SyncStatus> = {}): SyncStatus => ({
  reach: "connected",
  lastSyncedAt: null,
  refused: null,
  clockOffset: 0,
  maxDrift: 300_000,
  ...change,
});

describe("the clock's difference in words", () => {
  test.each([
    [-10 * minute - 1500, "This device's clock is 10 minutes behind. Changes will sync once it is set right."],
    [10 * minute + 20_000, "This device's clock is 10 minutes ahead. Changes will sync once it is set right."],
    [86_400_000 + 5 * minute, "This device's clock is 1 day ahead. Changes will sync once it is set right."],
    [-3 * 86_400_000, "This device's clock is 3 days behind. Changes will sync once it is set right."],
  ])("%i ms", (offset, text) => {
    expect(clockText(offset)).toBe(text);
  });

  test.each([
    [5 * minute + 1, "5 minutes"],
    [59 * minute + 29_000, "59 minutes"],
    [59 * minute + 31_000, "1 hour"],
    [90 * minute, "2 hours"],
    [23 * 60 * minute + 29 * minute, "23 hours"],
    [23 * 60 * minute + 31 * minute, "1 day"],
    [36 * 60 * minute, "2 days"],
    [30_000, "1 minute"],
  ])("%i ms is %s", (ms, text) => {
    expect(differenceText(ms)).toBe(text);
    expect(differenceText(-ms)).toBe(text);
  });
});

describe("what keeps the device from syncing", () => {
  test.each([
    ["nothing", status(), []],
    ["the clock exactly at the limit", status({ clockOffset: -300_000 }), []],
    ["the clock past the limit", status({ clockOffset: -300_001 }), ["clock"]],
    ["the clock not read yet", status({ clockOffset: null, reach: "connecting" }), []],
    ["a refused token", status({ reach: "refused" }), ["token"]],
    ["an unreachable relay, with a wrong clock read before", status({ reach: "unreachable", clockOffset: 600_000 }), ["clock", "unreachable"]],
    ["changes refused for the clock, the clock shown", status({ refused: "clock", clockOffset: 600_000 }), ["clock"]],
    ["changes refused for the clock, the clock right now", status({ refused: "clock" }), ["refused"]],
    ["a full relay", status({ refused: "quota" }), ["refused"]],
  ])("%s", (_case, given, kinds) => {
    const problems = syncProblems(given);
    expect(problems.map((p) => p.kind)).toEqual(kinds);
    for (const p of problems) expect(p.action.length).toBeGreaterThan(0);
  });

  test("each refusal says the changes are kept", () => {
    for (const refused of ["clock", "write", "quota", "writeKey"] as const)
      expect(syncProblems(status({ refused }))[0]!.text).toMatch(/kept here/);
  });
});

describe("when the device last synced", () => {
  const now = Date.UTC(2026, 2, 12, 15, 0);
  test.each([
    [null, "Not synced yet since Sorbel started."],
    [now - 59_999, "Last synced just now."],
    [now + 5000, "Last synced just now."],
    [now - minute, "Last synced 1 minute ago."],
    [now - 59 * minute, "Last synced 59 minutes ago."],
    [now - 60 * minute, "Last synced 1 hour ago."],
    [now - 23 * 60 * minute, "Last synced 23 hours ago."],
  ])("%s", (at, text) => {
    expect(lastSyncedText(at, now)).toBe(text);
  });

  test("a day or more ago gives the date", () => {
    expect(lastSyncedText(now - 2 * 86_400_000, now)).toMatch(/^Last synced on .*10.*\.$/);
  });
});
