// The update banner in the real interface, against the scripted desktop host
// answering the updater's commands, with the download's channel events sent
// by the test.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { installFakeHost, HOLD, type HostAnswer, type HostCall } from "./fake-host.ts";
import { baseUrl, checkpoint, launch } from "./harness.ts";

const HOUR = 3_600_000;

type Bridge = { deliver(id: number, message: unknown): void };

const OFFER = { id: 1, currentVersion: "0.2.0", version: "0.3.0", date: "2026-12-01T00:00:00Z", body: "Faster search" };

/**
 * Opens the interface inside a scripted host whose update check offers
 * `offer`. The install call stays open until `finishInstall`; a restart is
 * never answered, as the real host never answers it.
 */
async function openInHost(viewport: { width: number; height: number }, offer: typeof OFFER | null = OFFER, underSplash = false) {
  const browser = await launch({ viewport });
  // Without the SQLite WebAssembly file no screen gets its data, so a screen opened directly keeps the splash up.
  if (underSplash) await browser.context.route("**/*.wasm", () => {});
  let install: HostCall | undefined;
  let finish: (answer: HostAnswer) => void = () => {};
  const fake = await installFakeHost(browser.context, new URL(baseUrl()).origin, {
    handle: (call) => {
      const name = `${call.service}.${call.command}`;
      if (name === "updater.check") return { ok: true, value: offer };
      if (name === "updater.download_and_install") {
        install = call;
        return new Promise<HostAnswer>((answer) => (finish = answer));
      }
      if (name === "process.restart") return HOLD;
      return undefined;
    },
  });
  const page = await browser.context.newPage();
  await page.clock.install();
  await page.goto(new URL(underSplash ? "/#/groceries" : "/", baseUrl()).href);
  // The banner sits over the shell; the first screen shows once the store has its rows.
  await page.locator(underSplash ? "[data-slot=splash-screen]" : "[data-screen]").waitFor();
  return {
    page,
    named: (name: string) => fake.calls.filter((c) => `${c.service}.${c.command}` === name),
    /** Sends one download event on the install call's channel. */
    async event(message: { event: string; data?: unknown }) {
      await expect.poll(() => install).toBeDefined();
      const channel = Number(install!.args.channel);
      await page.evaluate(([c, m]) => (window as unknown as { __SORBEL_BRIDGE__: Bridge }).__SORBEL_BRIDGE__.deliver(c, m), [channel, message] as const);
    },
    finishInstall: () => finish({ ok: true, value: null }),
  };
}

const banner = (page: Page) => page.locator("[data-slot=update-banner]");

test.each([
  ["1280x800", { width: 1280, height: 800 }],
  ["390x844", { width: 390, height: 844 }],
] as const)("3 s after start the banner offers 0.3.0, downloads it with a moving bar, then restarts (%s)", async (size, viewport) => {
  const host = await openInHost(viewport);
  const { page } = host;
  // The exact moment is the unit tests'; the page's clock also runs on by itself here.
  await page.clock.runFor(3000);
  await expect.poll(() => banner(page).textContent()).toContain("Version 0.3.0 is available");
  expect(host.named("updater.check")).toHaveLength(1);
  // The release notes are the host's, never shown.
  expect(await banner(page).textContent()).not.toContain("Faster search");
  await page.clock.runFor(400);
  await checkpoint(page, `update-available-${size}`);

  // Within the window, at the bottom, centred and at most 28rem wide, once it has slid in.
  await banner(page).evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((animation) => animation.finished)));
  const box = (await banner(page).boundingBox())!;
  expect(box.y + box.height).toBeCloseTo(viewport.height - 16, 0);
  expect(box.x).toBeCloseTo(viewport.width - box.x - box.width, 0);
  expect(box.width).toBeLessThanOrEqual(448);

  await page.getByRole("button", { name: "Update" }).click();
  await expect.poll(() => banner(page).textContent()).toContain("Downloading update...");
  const fill = page.locator("[role=progressbar] > div");
  const fillWidth = async () => ((await fill.boundingBox())?.width ?? -1) / ((await page.locator("[role=progressbar]").boundingBox())?.width ?? 1);
  await host.event({ event: "Started", data: { contentLength: 1000 } });
  for (const chunk of [250, 200]) await host.event({ event: "Progress", data: { chunkLength: chunk } });
  await expect.poll(() => page.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("45");
  await page.clock.runFor(400); // the bar eases to its width over 300 ms
  await expect.poll(fillWidth).toBeCloseTo(0.45, 2);
  await checkpoint(page, `update-downloading-${size}`);

  await host.event({ event: "Progress", data: { chunkLength: 550 } });
  await host.event({ event: "Finished" });
  await expect.poll(() => page.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
  expect(host.named("process.restart")).toHaveLength(0);
  await host.finishInstall();
  await expect.poll(() => banner(page).textContent()).toBe("Update ready — restarting...");
  await expect.poll(() => host.named("process.restart").length).toBe(1);
  await checkpoint(page, `update-ready-${size}`);
  expect(host.named("updater.download_and_install")[0]?.args).toMatchObject({ id: 1 });
});

test("while the splash is up the banner shows over it and its Update button takes the click", async () => {
  const host = await openInHost({ width: 1280, height: 800 }, OFFER, true);
  const { page } = host;
  await page.clock.runFor(3000);
  await expect.poll(() => banner(page).textContent()).toContain("Version 0.3.0 is available");
  await banner(page).evaluate((e) => Promise.all(e.getAnimations({ subtree: true }).map((a) => a.finished)));
  await checkpoint(page, "update-over-splash-1280x800");
  // A click lands only on what is on top at that point.
  await page.getByRole("button", { name: "Update" }).click();
  await expect.poll(() => banner(page).textContent()).toContain("Downloading update...");
  expect(await page.locator("[data-slot=splash-screen]").isVisible()).toBe(true);
});

test("Dismiss hides the banner until the next hourly check offers it again", async () => {
  const host = await openInHost({ width: 1280, height: 800 });
  const { page } = host;
  await page.clock.runFor(3000);
  await expect.poll(() => banner(page).count()).toBe(1);
  await page.getByRole("button", { name: "Dismiss" }).click();
  await expect.poll(() => banner(page).count()).toBe(0);
  await page.clock.runFor(HOUR - 3000);
  await expect.poll(() => host.named("updater.check").length).toBe(2);
  await expect.poll(() => banner(page).textContent()).toContain("Version 0.3.0 is available");
});

test("no banner when the host has nothing newer", async () => {
  const host = await openInHost({ width: 1280, height: 800 }, null);
  const { page } = host;
  await page.clock.runFor(3000);
  await expect.poll(() => host.named("updater.check").length).toBe(1);
  await page.clock.runFor(1000);
  expect(await banner(page).count()).toBe(0);
});

test("in a plain browser nothing asks for updates and no banner shows", async () => {
  const browser = await launch();
  const page = await browser.context.newPage();
  const requested: string[] = [];
  page.on("request", (request) => requested.push(request.url()));
  await page.clock.install();
  await page.goto(new URL("/", baseUrl()).href);
  await page.locator("#root").waitFor({ state: "attached" });
  await page.clock.runFor(HOUR + 3000);
  expect(requested.filter((url) => url.includes("update"))).toEqual([]);
  expect(await page.evaluate(() => "__SORBEL__" in window)).toBe(false);
  expect(await banner(page).count()).toBe(0);
});
