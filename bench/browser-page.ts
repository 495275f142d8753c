// Runs a benchmark page of the test build in Chromium: builds web/dist-test,
// serves it on 127.0.0.1 and opens the page in a fresh profile, so its
// origin-private file system starts empty.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import type * as Playwright from "playwright-core";
import { startStaticServer } from "../web/e2e/static-server.ts";

export const root = resolve(dirname(process.argv[1] ?? "bench/x"), "..");
const web = join(root, "web");
const { chromium } = createRequire(join(web, "package.json"))("playwright-core") as typeof Playwright;

/** Opens `test-pages/<name>.html`, waits until its title is "ready", and runs `use` on it. */
export async function withTestPage<T>(name: string, use: (page: Playwright.Page) => Promise<T>): Promise<T> {
  // The suite's launch flags; loaded as a module because the suite's runner refuses require().
  const { ARGS, CHROMIUM } = await import("../web/e2e/harness.ts");
  execFileSync("npx", ["vite", "build", "--mode", "test", "--outDir", "dist-test", "--logLevel", "error"], {
    cwd: web,
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: "true" },
  });
  const server = await startStaticServer(join(web, "dist-test"));
  const profile = mkdtempSync(join(tmpdir(), "sorbel-bench-"));
  try {
    const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: ARGS });
    try {
      const page = context.pages()[0] ?? (await context.newPage());
      await page.goto(`${server.url}/test-pages/${name}.html`);
      await page.waitForFunction(() => document.title === "ready");
      return await use(page);
    } finally {
      await context.close();
    }
  } finally {
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
