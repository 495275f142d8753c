// Error cards of both levels, a throw outside rendering, "Go Home" under both
// router kinds, and the notice area, in the real browser.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { installFakeHost } from "./fake-host.ts";
import { baseUrl, checkpoint, launch, type Browser } from "./harness.ts";

const PAGE = "/test-pages/errors.html";
const BOUNDARY_LINE = /ErrorBoundary caught an error:/;
const SIZES = [
  { name: "1280", viewport: { width: 1280, height: 800 } },
  { name: "390", viewport: { width: 390, height: 844 } },
] as const;

const section = (page: Page, name: string) => page.getByRole("region", { name });
const boxOf = async (page: Page, scope: string, button: string) =>
  (await section(page, scope).getByRole("button", { name: button }).boundingBox())!;

function boundaryLines(browser: Browser): string[] {
  return browser.errors.filter((e) => BOUNDARY_LINE.test(e));
}

test.each(SIZES)("a render throw shows the page card and the compact card at $name px; Try Again renders anew", async ({ name, viewport }) => {
  const browser = await launch({ viewport });
  browser.expectErrors(BOUNDARY_LINE);
  const page = await browser.open(PAGE);

  await section(page, "page boundary").getByRole("button", { name: "Break page" }).click();
  const pageCard = section(page, "page boundary");
  await pageCard.getByText("Something went wrong").waitFor();
  expect(await pageCard.getByText("An unexpected error occurred. Please try again.").isVisible()).toBe(true);
  expect(await pageCard.getByRole("button").allInnerTexts()).toEqual(["Go Home", "Try Again"]);
  expect(await page.getByText("page broke while rendering").count()).toBe(0);
  const home = await boxOf(page, "page boundary", "Go Home");
  const retry = await boxOf(page, "page boundary", "Try Again");
  if (viewport.width < 640) {
    expect(retry.y).toBeGreaterThan(home.y + home.height - 1); // stacked
  } else {
    expect(Math.abs(retry.y - home.y)).toBeLessThan(1); // side by side
    expect(retry.x).toBeGreaterThan(home.x + home.width);
  }
  // The other boundary goes on working.
  expect(await section(page, "feature boundary").getByRole("button", { name: "Break feature" }).isVisible()).toBe(true);
  await checkpoint(page, `error-page-${name}`);

  await section(page, "feature boundary").getByRole("button", { name: "Break feature" }).click();
  const featureCard = section(page, "feature boundary");
  await featureCard.getByText("Something went wrong").waitFor();
  expect(await featureCard.getByRole("button").allInnerTexts()).toEqual(["Try Again"]);
  expect((await boxOf(page, "feature boundary", "Try Again")).height).toBe(32);
  expect((await boxOf(page, "page boundary", "Try Again")).height).toBe(36);
  await checkpoint(page, `error-feature-${name}`);

  await featureCard.getByRole("button", { name: "Try Again" }).click();
  await featureCard.getByRole("button", { name: "Break feature" }).waitFor();
  expect(await pageCard.getByText("Something went wrong").isVisible()).toBe(true);
  expect(boundaryLines(browser)).toHaveLength(2);
});

test("a throw in a click handler shows no card and reaches only the console", async () => {
  const browser = await launch();
  browser.expectErrors(/thrown by a click handler/);
  const page = await browser.open(PAGE);
  await page.getByRole("button", { name: "Throw in handler" }).click();
  await expect.poll(() => browser.errors.some((e) => e.includes("thrown by a click handler"))).toBe(true);
  expect(await page.getByText("Something went wrong").count()).toBe(0);
  expect(boundaryLines(browser)).toEqual([]);
});

test.each([
  { routes: "path", host: false },
  { routes: "hash", host: true },
])("Go Home does a full load at /recipes under $routes routes", async ({ host }) => {
  const browser = await launch();
  browser.expectErrors(BOUNDARY_LINE);
  if (host) await installFakeHost(browser.context, new URL(baseUrl()).origin);
  const page = await browser.open(`${PAGE}${host ? "#/groceries" : ""}`);
  const before = await page.evaluate(() => (window as unknown as { loadMark: string }).loadMark);
  const entries = await page.evaluate(() => history.length);
  await section(page, "page boundary").getByRole("button", { name: "Break page" }).click();
  await page.getByRole("button", { name: "Go Home" }).click();
  const expected = host ? `${baseUrl()}${PAGE}#/recipes` : `${baseUrl()}/recipes`;
  await page.waitForURL(expected);
  await page.waitForLoadState("load");
  const after = await page.evaluate(() => (window as unknown as { loadMark?: string }).loadMark ?? "another document");
  expect(after).not.toBe(before);
  // Replacing, under hash routes: going back does not return to the failed screen.
  if (host) expect(await page.evaluate(() => history.length)).toBe(entries);
});

test("four notices at once: three are visible, newest in front, all gone after 4 s of the page's clock", async () => {
  const browser = await launch();
  const page = await browser.context.newPage();
  await page.clock.install();
  await page.goto(new URL(PAGE, baseUrl()).href);
  // Paused, so a slow machine cannot let the notices' time run out before they are counted.
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.getByRole("button", { name: "Four notices" }).click();
  const toasts = page.locator("[data-sonner-toast]");
  await expect
    .poll(async () => {
      await page.clock.runFor(20);
      return toasts.count();
    })
    .toBe(4);
  const visible = page.locator('[data-sonner-toast][data-visible="true"]');
  expect(await visible.count()).toBe(3);
  expect(await page.locator('[data-sonner-toast][data-front="true"]').innerText()).toContain("Fourth notice");
  expect(await page.locator("[data-sonner-toaster]").getAttribute("data-x-position")).toBe("right");
  expect(await page.locator("[data-sonner-toaster]").getAttribute("data-y-position")).toBe("bottom");
  expect(await page.getByText("Lemon tart").count()).toBe(1);
  await page.clock.runFor(3_000);
  expect(await toasts.count()).toBe(4);
  await page.clock.runFor(1_000);
  await expect
    .poll(async () => {
      await page.clock.runFor(100); // the notices' leaving animation
      return toasts.count();
    })
    .toBe(0);
});
