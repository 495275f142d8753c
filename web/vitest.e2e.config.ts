import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["**/*.e2e.ts"],
    exclude: ["node_modules/**", "dist/**", "dist-test/**"],
    environment: "node",
    globalSetup: ["./e2e/global-setup.ts"],
    // A busy machine (two cores, or many builds at once) stretches every store
    // write and first paint; waits are generous so only real faults fail.
    testTimeout: 120_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 10_000 } },
    maxWorkers: 4,
  },
});
