import { resolve } from "node:path";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { CODE_CACHE_WORKER, codeCacheBuild, writeCodeCacheBuild, writeCodeCacheVersion } from "./ui/app/code-cache-build.ts";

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

// The service worker keeps a plain address and learns the build's files once
// they are all written; the document learns the build's version.
function codeCacheWorker(): Plugin {
  let outDir = "";
  return {
    name: "sorbel-code-cache-worker",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    writeBundle(_options, bundle) {
      const worker = resolve(outDir, CODE_CACHE_WORKER);
      const script = readFileSync(worker, "utf8");
      const build = codeCacheBuild([...Object.keys(bundle), ...readdirSync(resolve(outDir, "assets")).map((f) => `assets/${f}`)], script);
      writeFileSync(worker, writeCodeCacheBuild(script, build));
      const document = resolve(outDir, "index.html");
      writeFileSync(document, writeCodeCacheVersion(readFileSync(document, "utf8"), build));
    },
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss(), codeCacheWorker()],
  // The package loads its .wasm by URL; pre-bundling would hide it from the build.
  optimizeDeps: { exclude: ["@sqlite.org/sqlite-wasm"] },
  worker: { format: "es" },
  build: {
    target: "es2022",
    rollupOptions: {
      input: {
        index: resolve(__dirname, "index.html"),
        sw: resolve(__dirname, "ui/app/code-cache.sw.ts"),
        ...(mode === "test" ? testPages() : {}),
      },
      output: {
        entryFileNames: (chunk) => (chunk.name === "sw" ? CODE_CACHE_WORKER : "assets/[name]-[hash].js"),
      },
    },
  },
}));
