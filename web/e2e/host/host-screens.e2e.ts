// The screens in the shipped interface inside the real host: a grocery line
// added and checked, a recipe imported from a loopback page through the host's
// HTTP client, and a recipe edited in its sheet that is still there after the
// window is closed and the host started again. One host serves the file; only
// the restart starts a second one on the same HOME.
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Browser, Page } from "playwright-core";
import { closeSite, html, ld, picture, site, type Site } from "../loopback-web.ts";
import { connect, consoleErrors, forgetBrowserPort, makeHome, ORIGIN, startDisplay, startHost, waitFor, type Display, type Home, type Host } from "./host-harness.ts";

const HOST_TEST_TIMEOUT = 180_000;

type Running = { host: Host; browser: Browser; page: Page };

let display: Display;
let home: Home;
let running: Running | undefined;
let web: Site;
const errors: string[] = [];

async function launch(): Promise<Running> {
  forgetBrowserPort(home);
  const host = startHost(home);
  const { browser, page } = await connect(home);
  await page.locator("[data-screen]").first().waitFor({ timeout: 60_000 });
  return { host, browser, page };
}

/** Ends the running host (if still running) and keeps its console errors. */
async function stop(): Promise<void> {
  if (running === undefined) return;
  const { host, browser } = running;
  running = undefined;
  await browser.close().catch(() => undefined);
  if (host.process.exitCode === null) host.process.kill("SIGTERM");
  await host.exited;
  errors.push(...consoleErrors(host.stderr()));
}

beforeAll(async () => {
  display = await startDisplay();
  home = makeHome(display);
  web = await site("127.0.0.1");
  running = await launch();
}, HOST_TEST_TIMEOUT);

afterAll(async () => {
  await stop();
  await closeSite(web);
  await home?.remove();
  await display?.stop();
  expect(errors, "console errors in the page or its workers").toEqual([]);
}, HOST_TEST_TIMEOUT);

const page = () => running!.page;
const screenIs = (p: Page, name: string) =>
  waitFor(`the ${name} screen`, async () => ((await p.locator(`[data-screen=${name}]`).count()) > 0 ? true : undefined), 60_000);
const title = (p: Page) => p.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']");

test("groceries: an item typed into the default list is filed, checked, and still checked after a reload", async () => {
  const p = page();
  await p.getByRole("link", { name: "Groceries" }).click();
  await screenIs(p, "Groceries");
  await expect.poll(() => p.locator("[data-slot=card-title]").innerText(), { timeout: 20_000 }).toBe("Groceries");
  await p.getByPlaceholder("Add an item...").fill("Milk");
  await p.keyboard.press("Enter");
  const box = p.getByRole("checkbox", { name: "Milk", exact: true });
  await box.waitFor();
  expect(await p.getByPlaceholder("Add an item...").inputValue()).toBe("");
  expect(await p.locator("[data-aisle]").evaluateAll((els) => els.map((el) => el.getAttribute("data-aisle")))).toEqual(["Dairy"]);
  await box.click();
  await expect.poll(() => box.getAttribute("data-state")).toBe("checked");
  await expect.poll(() => p.getByText("1 of 1 items checked").count()).toBe(1);

  await p.reload();
  await screenIs(p, "Groceries");
  await expect.poll(() => p.getByRole("checkbox", { name: "Milk", exact: true }).getAttribute("data-state"), { timeout: 20_000 }).toBe("checked");
}, HOST_TEST_TIMEOUT);

test("import page: the address at `url` is fetched by the host, stored with its lines and pictures and shown, and no extension is asked", async () => {
  const p = page();
  web.routes.set(
    "/stew",
    html(
      `<html><head>${ld({
        name: "Host Stew",
        recipeIngredient: ["1 onion", "2 carrots"],
        recipeInstructions: "Simmer for an hour.",
        image: [`${web.url}/pics/a.png`, `${web.url}/pics/b.png`],
      })}</head><body></body></html>`,
    ),
  );
  web.routes.set("/pics/a.png", picture);
  web.routes.set("/pics/b.png", picture);
  const address = `${web.url}/stew`;
  // The same document goes on: a listener set now hears any announcement to an extension.
  await p.evaluate(() => {
    const w = window as unknown as { announced: number };
    w.announced = 0;
    window.addEventListener("message", (event) => {
      if ((event.data as { type?: unknown } | null)?.type === "sorbel:import:ready") w.announced += 1;
    });
  });
  // As a link from outside, handed over by a second start: an import named in-app would ask first.
  const second = startHost(home, [`sorbel://import?url=${encodeURIComponent(address)}`]);
  expect(await second.exited).toBe(0);

  await waitFor("the imported recipe", () => (/^#\/recipes\?recipeId=/.test(new URL(p.url()).hash) ? true : undefined), 60_000);
  await expect.poll(() => title(p).inputValue(), { timeout: 20_000 }).toBe("Host Stew");
  // Lines saved in one batch come back in no set order.
  const lines = () => p.locator("[data-slot=recipe-editor] li").evaluateAll((items) => items.map((li) => li.lastElementChild?.textContent).sort());
  await expect.poll(lines).toEqual(["1 onion", "2 carrots"]);
  await expect.poll(() => p.locator("[data-slot=recipe-image-count]").innerText(), { timeout: 20_000 }).toBe("2");
  const drawn = await p.locator("[data-slot=recipe-image-thumbnail] img").evaluate((img) => (img as HTMLImageElement).decode().then(() => (img as HTMLImageElement).naturalWidth));
  expect(drawn).toBeGreaterThan(0);
  expect(web.seen).toEqual(expect.arrayContaining(["/stew", "/pics/a.png", "/pics/b.png"]));
  // The import page's entry was replaced: going back does not import again.
  expect(p.url().startsWith(`${ORIGIN}/#/recipes?recipeId=`)).toBe(true);
  expect(await p.evaluate(() => (window as unknown as { announced: number }).announced)).toBe(0);
  await p.keyboard.press("Escape");
  await p.waitForFunction(() => !location.hash.includes("recipeId"));
}, HOST_TEST_TIMEOUT);

test("recipe sheet: a new recipe's title is kept on closing the sheet, and a description typed 200 ms before the window closes is there at the next start", async () => {
  let p = page();
  await p.evaluate(() => (location.hash = "#/recipes"));
  await screenIs(p, "Recipes");
  await p.getByRole("button", { name: "Add Recipe", exact: true }).first().click();
  await expect.poll(() => title(p).inputValue(), { timeout: 20_000 }).toBe("New Recipe");
  await title(p).fill("Host Soup");
  await p.keyboard.press("Escape");
  await p.waitForFunction(() => !location.hash.includes("recipeId"));
  const card = (q: Page) => q.locator('[data-slot="recipe-card"]', { hasText: "Host Soup" });
  await card(p).waitFor({ timeout: 20_000 });

  await card(p).click();
  await expect.poll(() => title(p).inputValue(), { timeout: 20_000 }).toBe("Host Soup");
  const opened = new URL(p.url()).hash;
  await p.getByLabel("Description").fill("Kept through a restart");
  await new Promise((ok) => setTimeout(ok, 200));
  const { host } = running!;
  await p.close();
  expect(await host.exited).toBe(0);
  await stop();

  running = await launch();
  p = page();
  await screenIs(p, "Recipes");
  await card(p).waitFor({ timeout: 20_000 });
  await p.evaluate((hash) => (location.hash = hash), opened);
  await expect.poll(() => title(p).inputValue(), { timeout: 20_000 }).toBe("Host Soup");
  expect(await p.getByLabel("Description").inputValue()).toBe("Kept through a restart");
}, HOST_TEST_TIMEOUT);
