import { resolve } from "node:path";
import { readdirSync } from "node:fs";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Test builds add the pages under test-pages/ (fixtures, gallery, benchmarks);
// the release build served by the host carries only the interface itself.
function testPages(): Record<string, string> {
  const dir = resolve(__dirname, "test-pages");
  return Object.fromEntries(
    readdirSync(dir)
      .filter((f) => f.endsWith(".html"))
      .map((f) => [f.replace(/\.html$/, ""), resolve(dir, f)]),
  );
}

export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss()],
  // The package loads its .wasm by URL; pre-bundling would hide it from the build.
  optimizeDeps: { exclude: ["@sqlite.org/sqlite-wasm"] },
  worker: { format: "es" },
  build: {
    target: "es2022",
    rollupOptions: {
      input: {
        index: resolve(__dirname, "index.html"),
        ...(mode === "test" ? testPages() : {}),
      },
    },
  },
}));
