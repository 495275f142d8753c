// The update as a person meets it, in the release build of the update test
// host: from pressing "Update" on the banner to the host's exit, with a 50 MB
// signed package on the loopback, beside curl's download of the same package;
// the longest task on the page while the banner follows the download; and how
// often the progress bar changed (at most once per whole percent).
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { connect, makeHome, startDisplay, startHost, type Display } from "../web/e2e/host/host-harness.ts";
import { startUpdateSource, UPDATE_KEY_SETTING } from "../web/e2e/host/update-source.ts";
import { sized } from "./quick.ts";

const RUNS = sized(3, 1);
const PACKAGE_BYTES = sized(50, 2) * 1024 * 1024;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

type Probe = { longest: number; barChanges: number };

// The longest task on the page: the Long Tasks API reports those of 50 ms and
// more; a 4 ms timer measures shorter ones by how late it fires.
// The bar's changes are counted from the DOM.
async function installProbe(page: Page): Promise<void> {
  await page.evaluate(() => {
    const probe = { longest: 0, barChanges: 0 };
    (window as unknown as { __updateProbe: Probe }).__updateProbe = probe;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) probe.longest = Math.max(probe.longest, entry.duration);
    }).observe({ type: "longtask" });
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      probe.longest = Math.max(probe.longest, now - last - 4);
      last = now;
    }, 4);
    new MutationObserver((records) => (probe.barChanges += records.length)).observe(document.body, {
      subtree: true,
      attributes: true,
      attributeFilter: ["aria-valuenow"],
    });
  });
}

async function oneInstall(display: Display, binary: string): Promise<{ seconds: number; probe: Probe; curl: number }> {
  const home = makeHome(display);
  const marker = join(home.dir, "installer-ran");
  const source = await startUpdateSource({ marker, padding: PACKAGE_BYTES });
  home.env.SORBEL_TEST_UPDATE_ENDPOINT = source.endpoint;
  home.env.SORBEL_TEST_UPDATE_KEY = UPDATE_KEY_SETTING;
  const host = startHost(home, [], binary);
  try {
    const { browser, page } = await connect(home);
    const banner = page.locator("[data-slot=update-banner]");
    await banner.getByText("Version 0.3.0 is available").waitFor({ timeout: 30_000 });
    await installProbe(page);
    const update = page.getByRole("button", { name: "Update" });
    await update.waitFor();
    let probe: Probe = { longest: 0, barChanges: 0 };
    let done = false;
    const start = performance.now();
    await update.click({ noWaitAfter: true });
    const exited = host.exited.then((code) => ((done = true), code));
    // Read the probe until the page goes with the host.
    while (!done) {
      const now = await page.evaluate(() => (window as unknown as { __updateProbe: Probe }).__updateProbe).catch(() => undefined);
      if (now) probe = now;
      await new Promise((ok) => setTimeout(ok, 50));
    }
    const code = await exited;
    const seconds = (performance.now() - start) / 1000;
    await browser.close().catch(() => {});
    if (code !== 0 || !existsSync(marker)) throw new Error(`the install did not finish: exit ${code}, installer ran: ${existsSync(marker)}`);
    const curlStart = performance.now();
    await promisify(execFile)("curl", ["-s", "-o", "/dev/null", source.packageUrl]);
    return { seconds, probe, curl: (performance.now() - curlStart) / 1000 };
  } finally {
    if (host.process.exitCode === null) host.process.kill("SIGTERM");
    await host.exited;
    source.close();
    await home.remove();
  }
}

async function main(): Promise<void> {
  const binary = process.env.SORBEL_UPDATE_TEST_HOST ?? resolve(import.meta.dirname, "../build/host/tests/services/sorbel_update_test_host");
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the host first`);
  const display = await startDisplay();
  const runs: Awaited<ReturnType<typeof oneInstall>>[] = [];
  try {
    for (let i = 0; i < RUNS; i++) runs.push(await oneInstall(display, binary));
  } finally {
    await display.stop();
  }
  const seconds = median(runs.map((r) => r.seconds));
  const curl = median(runs.map((r) => r.curl));
  console.log(`update-install-50mb: ${seconds.toFixed(2)} s`);
  console.log(`curl-download-50mb: ${curl.toFixed(2)} s`);
  console.log(`update-install-50mb-goal: ${(1.5 * curl + 1).toFixed(2)} s`);
  console.log(`update-download-longest-task: ${Math.max(...runs.map((r) => r.probe.longest)).toFixed(0)} ms`);
  console.log(`update-download-bar-changes: ${Math.max(...runs.map((r) => r.probe.barChanges))} count`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
