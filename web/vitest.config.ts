import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**", "dist-test/**", "e2e/**"],
    environment: "node",
    passWithNoTests: true,
    // Property tests run thousands of cases; a busy machine must not fail them.
    testTimeout: 30_000,
  },
});
