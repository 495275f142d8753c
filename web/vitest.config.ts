import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

const shared = {
  environment: "node",
  // Property tests run thousands of cases; a busy machine must not fail them.
  testTimeout: 30_000,
} as const;

// Day and date-key logic runs once per zone: zones at and off whole hours, both
// sides of UTC, clocks changing at midnight (Santiago) and by half an hour (Lord Howe).
export const zonedTestZones = [
  "UTC",
  "Europe/London",
  "Europe/Athens",
  "Asia/Kathmandu",
  "Pacific/Kiritimati",
  "America/Los_Angeles",
  "America/Santiago",
  "America/St_Johns",
  "Australia/Lord_Howe",
];
const zonedTests = ["ui/planning/days.test.ts", "ui/planning/schedule-meal-dialog.test.tsx"];

export default defineConfig({
  test: {
    passWithNoTests: true,
    // Vitest's default leaves a core free, which on two cores halves the speed:
    // much of a file's time is its import, so every core takes files.
    maxWorkers: Math.max(2, availableParallelism()),
    projects: [
      {
        test: {
          ...shared,
          name: "unit",
          include: ["**/*.test.ts", "**/*.test.tsx"],
          exclude: ["node_modules/**", "dist/**", "dist-test/**", "e2e/**", ...zonedTests],
        },
      },
      ...zonedTestZones.map((zone) => ({
        test: { ...shared, name: `zone ${zone}`, include: zonedTests, env: { TZ: zone } },
      })),
    ],
  },
});
