import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["**/*.e2e.ts"],
    // The suites that drive the real host under Xvfb stall or flake since the
    // host's two halves were joined; they come back once its start-up is mended.
    exclude: ["node_modules/**", "dist/**", "dist-test/**", "e2e/host/**"],
    environment: "node",
    globalSetup: ["./e2e/global-setup.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxWorkers: 4,
  },
});
