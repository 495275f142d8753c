// Runs a benchmark page of the test build in Chromium with the browser suite's
// flags, on a fresh profile, and hands the page to `use`.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import type * as Playwright from "playwright-core";
import { startStaticServer } from "../web/e2e/static-server.ts";

export const root = resolve(dirname(process.argv[1] ?? "bench/x"), "..");
const web = join(root, "web");
const { chromium } = createRequire(join(web, "package.json"))("playwright-core") as typeof Playwright;

export type BenchPageOptions = {
  /** Runs on the fresh context before the page opens (a fake host, interception). */
  readonly setup?: (context: Playwright.BrowserContext, origin: string) => Promise<void>;
  /** Resolves when the page is ready; by default its title turns "ready". */
  readonly ready?: (page: Playwright.Page) => Promise<unknown>;
  /** Further Chromium arguments (a fake camera, for one). */
  readonly args?: readonly string[];
  /** False when an earlier run of this process has just built the test build. */
  readonly build?: boolean;
  /**
   * The interface as it ships instead of the test build, whose test pages are
   * further entries that cut the shared code into many more chunks.
   */
  readonly release?: boolean;
};

// `bench/run.sh` names its run, so that its benchmarks build each interface once.
const RUN = process.env.SORBEL_BENCH_RUN;
const runStamp = (outDir: string) => join(web, outDir, ".bench-run");
const builtInThisRun = (outDir: string): boolean =>
  RUN !== undefined && existsSync(runStamp(outDir)) && readFileSync(runStamp(outDir), "utf8") === RUN;
const markBuilt = (outDir: string): void => {
  if (RUN !== undefined) writeFileSync(runStamp(outDir), RUN);
};

export async function withBenchPage<T>(
  path: string,
  use: (page: Playwright.Page) => Promise<T>,
  options: BenchPageOptions = {},
): Promise<T> {
  // The suite's launch flags; loaded as a module because the suite's runner refuses require().
  const { ARGS, CHROMIUM } = await import("../web/e2e/harness.ts");
  // A test run has built both already: the test build in dist-test, the release one in dist.
  const prebuilt = process.env.SORBEL_BENCH_PREBUILT === "1";
  const outDir = prebuilt ? (options.release === true ? "dist" : "dist-test") : options.release === true ? "dist-bench-release" : "dist-bench";
  if (!prebuilt && options.build !== false && !builtInThisRun(outDir)) {
    // Its own folder: a browser suite may be serving the test build meanwhile.
    execFileSync("npx", ["vite", "build", ...(options.release === true ? [] : ["--mode", "test"]), "--outDir", outDir, "--logLevel", "error"], {
      cwd: web,
      stdio: ["ignore", "ignore", "inherit"],
      // Like the test build, the release build dials no relay and asks no update server here.
      env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: "true", VITE_DEFAULT_RELAY_URL: "", VITE_UPDATE_SERVER_URL: "" },
    });
    markBuilt(outDir);
  }
  const server = await startStaticServer(join(web, outDir));
  const profile = mkdtempSync(join(tmpdir(), "sorbel-bench-"));
  try {
    const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: [...ARGS, ...(options.args ?? [])] });
    try {
      await options.setup?.(context, server.url);
      const page = context.pages()[0] ?? (await context.newPage());
      await page.goto(`${server.url}${path}`);
      await (options.ready ? options.ready(page) : page.waitForFunction(() => document.title === "ready"));
      return await use(page);
    } finally {
      await context.close();
    }
  } finally {
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
