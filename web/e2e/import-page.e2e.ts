// The import page on the real application and store: the browser extension's
// hand-off (who may hand over, how often the page announces itself, the 5 s
// error and a late recipe, a malformed message) and, inside a scripted desktop
// host, the recipe at the `url` parameter fetched through the host.
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { installFakeHost } from "./fake-host.ts";
import { baseUrl, checkpoint, checkpointBothSizes, sharedChromium, type Browser } from "./harness.ts";
import { closeSite, html, httpHost, ld, site, type Site } from "./loopback-web.ts";

const chromium = sharedChromium();
let web: Site;
let other: Site;
beforeAll(async () => {
  web = await site("127.0.0.1");
  other = await site("127.0.0.2");
  other.routes.set("/frame", html("<html><body>another site</body></html>"));
});
afterAll(async () => {
  await closeSite(web);
  await closeSite(other);
});

type Announcement = { at: number; to: string };
type PageWindow = { readyAnnouncements: Announcement[] };

/**
 * Every "ready" announcement the page's window receives, with the page's clock
 * at delivery and the origin it came from. With `atPost`, the clock is read as
 * the page posts instead (delivery can lag under load); that wrapper changes
 * who a frame's message seems to come from, so it is only for pages without frames.
 */
async function recordAnnouncements(browser: Browser, atPost = false) {
  await browser.context.addInitScript((wrap) => {
    const seen: { at: number; to: string }[] = [];
    (window as unknown as { readyAnnouncements: typeof seen }).readyAnnouncements = seen;
    const isReady = (data: unknown) => (data as { type?: unknown } | null)?.type === "sorbel:import:ready";
    if (!wrap) {
      window.addEventListener("message", (event) => {
        if (isReady(event.data) && event.source === window) seen.push({ at: Date.now(), to: event.origin });
      });
      return;
    }
    const post = window.postMessage.bind(window);
    window.postMessage = ((data: unknown, to: string) => {
      if (isReady(data)) seen.push({ at: Date.now(), to: String(to) });
      post(data, to);
    }) as typeof window.postMessage;
  }, atPost);
}
const announcements = (page: Page) => page.evaluate(() => (window as unknown as PageWindow).readyAnnouncements.length);
const stored = (page: Page) => page.evaluate(() => window.__sorbelTest!.storedRecipes!());
const here = (page: Page) => page.evaluate(() => location.pathname + location.search + location.hash);

const recipe = { title: "Handed Soup", ingredients: ["1 leek", "2 potatoes"], categories: ["Soups"], images: [], instructions: "<p>Simmer.</p>", rating: 6 };
const handoff = { type: "sorbel:import", recipe, sourceUrl: "https://soups.example/leek" };

async function openImportPage(browser: Browser, path = "/import"): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(new URL(path, baseUrl()).href);
  await page.getByText("Importing recipe...").waitFor();
  return page;
}

/** Posts `data` to the import page from a frame of `src`; resolves once sent. */
async function postFromFrame(page: Page, src: string, data: unknown) {
  await page.evaluate(
    (s) =>
      new Promise<void>((resolve) => {
        const frame = document.createElement("iframe");
        frame.name = "sender";
        frame.src = s;
        frame.onload = () => resolve();
        document.body.append(frame);
      }),
    src,
  );
  const frame = page.frame({ name: "sender" })!;
  await frame.evaluate((d) => parent.postMessage(d, "*"), data);
  await page.evaluate(() => document.querySelector("iframe[name=sender]")!.remove());
}

test("hand-off: other frames, other origins, other types and untitled recipes are ignored; a valid recipe sent twice is saved once", async () => {
  const browser = await chromium.launch();
  await recordAnnouncements(browser);
  const page = await openImportPage(browser);
  await checkpointBothSizes(page, "import-page-loading");
  const entries = await page.evaluate(() => history.length);

  await postFromFrame(page, `${other.url}/frame`, handoff);
  await postFromFrame(page, "about:blank", handoff);
  await page.evaluate((h) => {
    window.postMessage({ ...h, type: "sorbel:import:ready" }, location.origin);
    window.postMessage({ ...h, recipe: { ...h.recipe, title: "" } }, location.origin);
    window.postMessage({ ...h, recipe: { ...h.recipe, title: undefined } }, location.origin);
  }, handoff);
  await page.waitForTimeout(500);
  expect(await stored(page)).toEqual([]);
  expect(await page.getByText("Importing recipe...").isVisible()).toBe(true);

  await page.evaluate((h) => {
    window.postMessage(h, location.origin);
    window.postMessage(h, location.origin);
  }, handoff);
  await expect.poll(() => here(page), { timeout: 15_000 }).toMatch(/^\/recipes\?recipeId=/);
  const saved = await stored(page);
  expect(saved.map((r) => ({ ...r, ingredients: [...r.ingredients].sort() }))).toEqual([
    { id: expect.any(String), title: "Handed Soup", url: "https://soups.example/leek", ingredients: ["1 leek", "2 potatoes"] },
  ]);
  expect(await here(page)).toBe(`/recipes?recipeId=${saved[0]!.id}`);
  expect(await page.evaluate(() => history.length)).toBe(entries);
  const seen = await announcements(page);
  expect(seen).toBeGreaterThanOrEqual(2);
  await page.waitForTimeout(600);
  expect(await announcements(page)).toBe(seen);
  expect(await stored(page)).toHaveLength(1);
});

// At each size a page of its own: the shell mounts its screen anew when the width
// crosses its breakpoint, which would start the visit over.
const SIZES = [
  [1280, 800],
  [390, 844],
] as const;

test.each(SIZES)("hand-off on the page's clock: announced at once and every 200 ms, the error at 5 s, a recipe at 6 s still saved, silence after leaving (%i px)", async (width, height) => {
  const browser = await chromium.launch({ viewport: { width, height } });
  await recordAnnouncements(browser, true);
  await browser.context.clock.install();
  const page = await openImportPage(browser);
  // Until this pause the page's time ran with the machine's; from here on it moves only when told.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 500);
  const posted = () => page.evaluate(() => (window as unknown as PageWindow).readyAnnouncements);
  const times = async () => (await posted()).map((a) => a.at);
  const [start] = await times();
  expect(new Set((await posted()).map((a) => a.to))).toEqual(new Set([new URL(baseUrl()).origin]));
  const elapsed = (await page.evaluate(() => Date.now())) - start!;
  expect(elapsed, "the page took too long to start for this check").toBeLessThan(3000);

  // While time ran with the machine's, the page's timers could lag its clock by a few hundred ms under load.
  await page.clock.runFor(4000 - elapsed);
  expect(await page.getByText("Importing recipe...").isVisible()).toBe(true);
  // The ticks after the pause, where the page's time is exact.
  const ticks = (await times()).filter((t) => t >= start! + elapsed);
  expect(ticks.slice(1).map((t, i) => t - ticks[i]!)).toEqual(Array.from({ length: ticks.length - 1 }, () => 200));
  expect(ticks.length).toBeGreaterThanOrEqual(5);

  await page.clock.runFor(1200);
  await page.getByText("No recipe data received. Make sure the Sorbel extension is installed.").waitFor();
  expect(await page.getByRole("heading", { name: "Import Failed" }).isVisible()).toBe(true);
  await checkpoint(page, `import-page-no-extension-${width}`);
  const beforeLate = (await times()).length;
  await page.clock.runFor(800);
  expect((await times()).length).toBeGreaterThan(beforeLate); // still announcing after the error

  await page.evaluate((h) => window.postMessage(h, location.origin), handoff);
  await expect.poll(() => here(page), { timeout: 15_000 }).toMatch(/^\/recipes\?recipeId=/);
  expect((await stored(page)).map((r) => r.title)).toEqual(["Handed Soup"]);
  const afterLeaving = (await times()).length;
  await page.clock.runFor(2000);
  expect((await times()).length).toBe(afterLeaving);
});

test.each(SIZES)("a hand-off whose lists are not lists of texts writes nothing and says the save failed (%i px)", async (width, height) => {
  const browser = await chromium.launch({ viewport: { width, height } });
  const page = await openImportPage(browser);
  await page.evaluate((h) => window.postMessage({ ...h, recipe: { ...h.recipe, ingredients: "1 leek" } }, location.origin), handoff);
  await page.getByText("Failed to save the recipe.").waitFor();
  expect(await page.getByRole("heading", { name: "Import Failed" }).isVisible()).toBe(true);
  await checkpoint(page, `import-page-error-${width}`);
  expect(await stored(page)).toEqual([]);
  // A later, sound message is not taken: one save per visit.
  await page.evaluate((h) => window.postMessage(h, location.origin), handoff);
  await page.waitForTimeout(300);
  expect(await stored(page)).toEqual([]);
  await page.getByRole("button", { name: "Go to Recipes" }).click();
  await expect.poll(() => here(page), { timeout: 15_000 }).toBe("/recipes");
});

test.each(SIZES)("inside the host: the address at `url` is fetched through the host and saved, and the extension is not asked (%i px)", async (width, height) => {
  web.routes.set("/stew", html(`<html><head>${ld({ name: "Host Stew", recipeIngredient: ["1 onion"] })}</head></html>`));
  web.routes.set("/nothing", html("<html><body></body></html>"));
  const browser = await chromium.launch({ viewport: { width, height } });
  await recordAnnouncements(browser);
  const http = httpHost();
  const host = await installFakeHost(browser.context, new URL(baseUrl()).origin, { handle: http.answer });
  const address = `${web.url}/stew`;
  const page = await browser.context.newPage();
  // Named in-app rather than by a link from outside: nothing is fetched before the user says yes.
  await page.goto(new URL(`/#/import?url=${encodeURIComponent(address)}`, baseUrl()).href);
  await expect.poll(() => host.pendingConfirms(), { timeout: 20_000 }).toEqual([`Import the recipe from this page?\n\n${address}`]);
  expect(host.calls.some((c) => c.service === "http")).toBe(false);
  await host.answerConfirm(true);
  await expect.poll(() => here(page), { timeout: 20_000 }).toMatch(/^\/#\/recipes\?recipeId=/);
  const saved = await stored(page);
  expect(saved).toEqual([{ id: expect.any(String), title: "Host Stew", url: address, ingredients: ["1 onion"] }]);
  expect(host.calls.some((c) => c.service === "http" && c.command === "open" && c.args.url === address)).toBe(true);
  expect(await announcements(page)).toBe(0);

  // No keeps everything as it was: back to the recipes, nothing fetched.
  const refused = `${web.url}/refused`;
  await page.evaluate((u) => (location.hash = `#/import?url=${encodeURIComponent(u)}`), refused);
  await expect.poll(() => host.pendingConfirms()).toEqual([`Import the recipe from this page?\n\n${refused}`]);
  await host.answerConfirm(false);
  await expect.poll(() => here(page)).toBe("/#/recipes");
  expect(host.calls.some((c) => c.service === "http" && c.args.url === refused)).toBe(false);
  expect(await stored(page)).toHaveLength(1);

  // A link from outside is its own yes.
  const none = `${web.url}/nothing`;
  await expect.poll(() => host.listening("opened-link")).toBe(true);
  await host.openLinks(`sorbel://import?url=${encodeURIComponent(none)}`);
  await page.getByText(`Could not extract a recipe from ${none}`).waitFor();
  expect(host.pendingConfirms()).toEqual([]);
  await checkpoint(page, `import-page-no-recipe-${width}`);
  expect(await announcements(page)).toBe(0);
});
