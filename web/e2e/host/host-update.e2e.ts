// Self-update in the host built with a loopback update source: a signed
// package is verified, its installer started and the host exits 0; a tampered
// one is refused and the host keeps running. First through the host's page
// interface, then as a person meets it, through the interface's update banner.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { connect, consoleErrors, makeHome, startDisplay, waitFor, type Display } from "./host-harness.ts";
import { startUpdateSource, UPDATE_KEY_SETTING, type UpdateSourceOptions } from "./update-source.ts";

const HOST = resolve(import.meta.dirname, "../../../build-san/host/tests/services/sorbel_update_test_host");

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

type UpdateHostRun = {
  page: Page;
  evaluate(s: string): Promise<unknown>;
  exited: Promise<number | null>;
  running(): boolean;
  marker: string;
  /** How often the page's host asked for the manifest. */
  manifestRequests(): number;
};

async function withUpdateHost(options: Omit<UpdateSourceOptions, "marker">, body: (run: UpdateHostRun) => Promise<void>): Promise<string> {
  const home = makeHome(display);
  const marker = join(home.dir, "installer-ran");
  const source = await startUpdateSource({ ...options, marker });
  const env = { ...home.env, SORBEL_TEST_UPDATE_ENDPOINT: source.endpoint, SORBEL_TEST_UPDATE_KEY: UPDATE_KEY_SETTING };
  const child = spawn(HOST, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const exited = new Promise<number | null>((ok) => child.on("exit", (code) => ok(code)));
  try {
    const { browser, page } = await connect(home);
    await page.waitForFunction("typeof window.__SORBEL__ === 'object'");
    await body({
      page,
      evaluate: (s) => page.evaluate(s),
      exited,
      running: () => child.exitCode === null,
      marker,
      manifestRequests: source.manifestRequests,
    });
    await browser.close().catch(() => {});
  } finally {
    if (child.exitCode === null) child.kill("SIGTERM");
    await exited;
    source.close();
    await home.remove();
  }
  expect(consoleErrors(stderr), "console errors in the page or its workers").toEqual([]);
  return stderr;
}

test("a signed package is verified, its installer started with update arguments, and the host exits 0", async () => {
  await withUpdateHost({}, async ({ evaluate, exited, marker }) => {
    const offered = await evaluate(`(async () => {
      const update = await window.__SORBEL__.updater.check();
      void update.downloadAndInstall(() => {});
      return { version: update.version, current: update.currentVersion, body: update.body };
    })()`);
    expect(offered).toEqual({ version: "0.3.0", current: "0.2.0", body: "Faster search" });
    expect(await exited).toBe(0);
    expect(existsSync(marker) ? readFileSync(marker, "utf8").trim() : "installer did not run").toBe("--update");
  });
});

test("a tampered package is refused and the host keeps running", async () => {
  await withUpdateHost({ tamper: true }, async ({ evaluate, running, marker }) => {
    const outcome = await evaluate(`(async () => {
      const events = [];
      const update = await window.__SORBEL__.updater.check();
      const error = await update.downloadAndInstall((e) => events.push(e.event)).then(() => "installed", (e) => e);
      return { error, first: events[0], last: events[events.length - 1] };
    })()`);
    expect(outcome).toEqual({ error: "update failed: the package signature does not verify", first: "Started", last: "Finished" });
    expect(running()).toBe(true);
    expect(existsSync(marker)).toBe(false);
  });
});

const banner = (page: Page) => page.locator("[data-slot=update-banner]");

test("the banner offers 0.3.0 about 3 s after start; Update shows the download moving, then the installer runs and the host exits 0", async () => {
  // A second between parts, so a loaded machine's page still draws a value
  // between the first and the last.
  await withUpdateHost({ parts: 4, gap: 1000, padding: 1 << 20 }, async ({ page, exited, marker }) => {
    // Milliseconds since the page began loading when the offer showed.
    const shown = await page.waitForFunction(
      () => (document.querySelector("[data-slot=update-banner]")?.textContent?.includes("Version 0.3.0 is available") ? performance.now() : false),
      null,
      { timeout: 20_000 },
    );
    expect(await shown.jsonValue()).toBeGreaterThanOrEqual(3000);
    expect(await shown.jsonValue()).toBeLessThan(15_000);
    await page.getByRole("button", { name: "Update" }).click();
    await banner(page).getByText("Downloading update...").waitFor();
    // Sampled while the four parts arrive, until the page goes with the host.
    let ended = false;
    void exited.then(() => (ended = true));
    const seen = new Set<string>();
    for (const end = Date.now() + 20_000; !ended && Date.now() < end; ) {
      const now = await page
        .evaluate(() => document.querySelector("[role=progressbar]")?.getAttribute("aria-valuenow") ?? null)
        .catch(() => null);
      if (now !== null) seen.add(now);
      await new Promise((ok) => setTimeout(ok, 30));
    }
    expect(seen.size, `progress values seen: ${[...seen].join(", ")}`).toBeGreaterThanOrEqual(2);
    expect(await exited).toBe(0);
    expect(existsSync(marker) ? readFileSync(marker, "utf8").trim() : "installer did not run").toBe("--update");
  });
});

test("a tampered package: the banner goes away and the host keeps running, without an error in the console", async () => {
  await withUpdateHost({ tamper: true }, async ({ page, running, marker }) => {
    await banner(page).getByText("Version 0.3.0 is available").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Update" }).click();
    await banner(page).waitFor({ state: "detached" });
    expect(running()).toBe(true);
    expect(existsSync(marker)).toBe(false);
  });
});

test("a manifest that offers the running version 0.2.0 shows no banner", async () => {
  await withUpdateHost({ version: "0.2.0" }, async ({ page, manifestRequests }) => {
    await waitFor("the update check", () => (manifestRequests() > 0 ? true : undefined));
    await new Promise((ok) => setTimeout(ok, 1000));
    expect(await banner(page).count()).toBe(0);
  });
});
