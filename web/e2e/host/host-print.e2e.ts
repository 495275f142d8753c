// Printing inside the real host: the recipe's print page opens in a blank window
// of the page's own, which the host keeps (only windows nobody opened are closed).
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { connect, consoleErrors, makeHome, startDisplay, startHost, waitFor, type Display } from "./host-harness.ts";

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

test("Print Recipe opens a blank window that stays open and holds the recipe's title", async () => {
  const home = makeHome(display);
  const host = startHost(home);
  try {
    const { browser, page } = await connect(home);
    await page.locator('[data-screen="Recipes"]').waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "Add Recipe" }).first().click();
    const title = page.locator("textarea[aria-label='Recipe Title']");
    await expect.poll(() => title.inputValue(), { timeout: 30_000 }).toBe("New Recipe");
    // The print dialog would hold the new window's script; the call is counted instead.
    await page.evaluate(() => {
      const open = window.open.bind(window);
      const w = window as unknown as { printed: number };
      w.printed = 0;
      window.open = (...args) => {
        const opened = open(...args);
        if (opened !== null) opened.print = () => void w.printed++;
        return opened;
      };
    });
    await page.getByRole("button", { name: "More options" }).click();
    await page.getByRole("menuitem", { name: "Print Recipe" }).click();
    const printPage = await waitFor("the print window", () =>
      browser
        .contexts()
        .flatMap((c) => c.pages())
        // Written by its opener, the blank window takes the opener's address.
        .find((p: Page) => p !== page && (p.url() === "about:blank" || p.url() === "http://sorbel.localhost/")),
    );
    await expect.poll(() => page.evaluate(() => (window as unknown as { printed: number }).printed)).toBe(1);
    await new Promise((ok) => setTimeout(ok, 2000));
    expect(printPage.isClosed()).toBe(false);
    expect(await printPage.locator("h1").innerText()).toBe("New Recipe");
    expect(await printPage.title()).toBe("New Recipe");
    await browser.close();
  } finally {
    if (host.process.exitCode === null) host.process.kill("SIGTERM");
    await host.exited;
    await home.remove();
  }
  expect(consoleErrors(host.stderr()), "console errors in the page or its workers").toEqual([]);
}, 180_000);
