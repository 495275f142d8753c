// The interface as the real host starts it: hash routes from the host's empty
// fragment, the last screen reopened after a restart with the same HOME, and
// links of the program's scheme from the command line and from a second start.
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { connect, consoleErrors, forgetBrowserPort, hostSession, makeHome, ORIGIN, startDisplay, startHost, waitFor, type Display, type Home } from "./host-harness.ts";

const HOST_TEST_TIMEOUT = 180_000;

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

async function session(home: Home, args: string[], body: (page: Page) => Promise<void>): Promise<void> {
  expect(await hostSession(home, args, body), "console errors in the page or its workers").toEqual([]);
}

const screenOf = (page: Page) =>
  waitFor("a screen", () => page.locator("[data-screen]").getAttribute("data-screen", { timeout: 1000 }).catch(() => undefined), 60_000);

test("a fresh HOME opens the recipes screen under hash routes with the sidebar, in one entry; a restart reopens groceries", async () => {
  const home = makeHome(display);
  try {
    await session(home, [], async (page) => {
      expect(await screenOf(page)).toBe("Recipes");
      expect(page.url()).toBe(`${ORIGIN}/#/recipes`);
      // The redirect replaced the start entry: no entry of the origin's bare address is left to go back to.
      const cdp = await page.context().newCDPSession(page);
      const { entries } = (await cdp.send("Page.getNavigationHistory")) as { entries: { url: string }[] };
      expect(entries.filter((e) => e.url.startsWith(ORIGIN)).map((e) => e.url)).toEqual([`${ORIGIN}/#/recipes`]);
      expect(await page.getByRole("heading", { name: "Sorbel" }).isVisible()).toBe(true);
      await page.getByRole("link", { name: "Groceries" }).click();
      await waitFor("groceries", async () => ((await screenOf(page)) === "Groceries" ? true : undefined));
      await waitFor("the saved location", () =>
        page.evaluate(() => (localStorage.getItem("sorbel-nav-state")?.includes('"/groceries"') ? true : undefined)),
      );
    });
    await session(home, [], async (page) => {
      expect(await screenOf(page)).toBe("Groceries");
      expect(page.url()).toBe(`${ORIGIN}/#/groceries`);
    });
  } finally {
    await home.remove();
  }
}, HOST_TEST_TIMEOUT);

test("a title typed in a new recipe's sheet 150 ms before the window closes: the next start reopens that sheet with the text", async () => {
  const home = makeHome(display);
  const title = (page: Page) => page.locator("textarea[aria-label='Recipe Title']");
  try {
    forgetBrowserPort(home);
    const host = startHost(home, []);
    let opened = "";
    try {
      const { browser, page } = await connect(home);
      expect(await screenOf(page)).toBe("Recipes");
      await page.getByRole("button", { name: "Add Recipe", exact: true }).first().click();
      await expect.poll(() => title(page).inputValue(), { timeout: 20_000 }).toBe("New Recipe");
      opened = new URL(page.url()).hash;
      expect(opened).toMatch(/^#\/recipes\?recipeId=/);
      await title(page).fill("Closing-time stew");
      await new Promise((ok) => setTimeout(ok, 150));
      // Closing the only window ends the host, as the user's close does.
      await page.close();
      expect(await host.exited).toBe(0);
      await browser.close().catch(() => undefined);
    } finally {
      if (host.process.exitCode === null) host.process.kill("SIGTERM");
      await host.exited;
    }
    expect(consoleErrors(host.stderr()), "console errors in the page or its workers").toEqual([]);

    await session(home, [], async (page) => {
      await expect.poll(() => title(page).inputValue().catch(() => ""), { timeout: 60_000 }).toBe("Closing-time stew");
      expect(new URL(page.url()).hash).toBe(opened);
    });
  } finally {
    await home.remove();
  }
}, HOST_TEST_TIMEOUT);

test("a start with an import link, and a second start with one, each open the import page with the link's query", async () => {
  const home = makeHome(display);
  try {
    await session(home, ["sorbel://import?url=https://example.test/first"], async (page) => {
      await waitFor("the import page", () => (page.url() === `${ORIGIN}/#/import?url=https://example.test/first` ? true : undefined), 60_000);
      expect(await screenOf(page)).toBe("Import");
      await page.getByRole("link", { name: "Recipes" }).click();
      await waitFor("recipes", async () => ((await screenOf(page)) === "Recipes" ? true : undefined));

      const second = startHost(home, ["sorbel://import?url=https://example.test/r"]);
      expect(await second.exited).toBe(0);
      await waitFor("the handed-over link", () => (page.url() === `${ORIGIN}/#/import?url=https://example.test/r` ? true : undefined));
      expect(await screenOf(page)).toBe("Import");
      // A reload asks the host again, which hands its start link out only once.
      await page.reload();
      await waitFor("a screen after the reload", () => screenOf(page));
      expect(page.url()).toBe(`${ORIGIN}/#/import?url=https://example.test/r`);
    });
  } finally {
    await home.remove();
  }
}, HOST_TEST_TIMEOUT);
