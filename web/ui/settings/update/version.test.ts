import { describe, expect, test } from "vitest";
import { bundleVersion, isNewerVersion } from "./version.ts";

describe("isNewerVersion", () => {
  test.each([
    ["a higher patch with a leading v", "0.2.0", "v0.2.1", true],
    ["a shorter equal version counts missing parts as 0", "0.2.0", "0.2", false],
    ["an extra non-zero part is newer", "0.2.0", "0.2.0.1", true],
    ["parts compare as numbers, not text", "1.10.0", "1.9.9", false],
    ["parts compare as numbers, the other way", "1.9.9", "1.10.0", true],
    ["equal texts", "0.3.0", "0.3.0", false],
    ["equal once the v is gone", "v0.3.0", "0.3.0", false],
    ["a v on both sides", "v0.2.0", "v0.3.0", true],
    ["an older remote", "0.3.0", "0.2.9", false],
    ["a part that is not a number is neither greater nor smaller", "0.2.0", "0.x.1", true],
    ["a non-number part does not make an older version newer", "0.2.5", "0.x.1", false],
    ["a non-number part on the current side", "0.x.0", "0.1.0", false],
    ["only one leading v is removed: \"v0\" is not a number", "0.2.0", "vv0.3.0", true],
  ])("%s: %s → %s is %s", (_rule, current, remote, newer) => {
    expect(isNewerVersion(current, remote)).toBe(newer);
  });
});

test("the shell's built-in bundle stands for 0.2.0; other versions are kept", () => {
  expect(bundleVersion("builtin")).toBe("0.2.0");
  expect(bundleVersion("0.2.7")).toBe("0.2.7");
});
