// The web-address dialog inside a scripted desktop host whose HTTP client
// fetches from a loopback site, on the real store: which addresses it takes,
// the fetching, success and error views, and "Open Recipe" in the history.
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { installFakeHost } from "./fake-host.ts";
import { baseUrl, checkpointBothSizes, sharedChromium } from "./harness.ts";
import { closeSite, html, httpHost, ld, site, type Site } from "./loopback-web.ts";

const chromium = sharedChromium();
const PAGE = "/test-pages/import-dialogs.html";
let web: Site;
beforeAll(async () => {
  web = await site("127.0.0.1");
});
afterAll(() => closeSite(web));

async function openDialog() {
  const browser = await chromium.launch();
  const http = httpHost();
  const host = await installFakeHost(browser.context, new URL(baseUrl()).origin, { handle: http.answer });
  const page = await browser.context.newPage();
  await page.goto(new URL(PAGE, baseUrl()).href);
  await page.getByRole("button", { name: "Import from Web" }).click();
  await page.getByRole("dialog", { name: "Import from URL" }).waitFor();
  return { page, host };
}

// The import dialog, not the recipe sheet an imported recipe opens in.
const dialog = (page: Page) => page.locator("[role=dialog]:not([data-recipe-sheet])");
const field = (page: Page) => page.getByRole("textbox", { name: "Recipe URL" });
const importButton = (page: Page) => dialog(page).getByRole("button", { name: "Import", exact: true });
const stored = (page: Page) => page.evaluate(() => window.__sorbelTest!.storedRecipes!());

test("only http and https addresses import; a padded one is fetched, saved and opened in place of the screen", async () => {
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  web.routes.set("/pie", async (req, res) => {
    await held;
    html(`<html><head>${ld({ name: "Cherry Pie", recipeIngredient: ["2 cups cherries", "1 crust"] })}</head><body></body></html>`)(req, res);
  });
  const { page, host } = await openDialog();
  expect(await field(page).evaluate((input) => input === document.activeElement)).toBe(true);
  expect(await field(page).getAttribute("placeholder")).toMatch(/^https:\/\/.*\/recipe\.\.\.$/);
  expect(await dialog(page).getByText("Paste a recipe URL and we'll extract the recipe automatically.").isVisible()).toBe(true);
  await checkpointBothSizes(page, "import-url-idle");

  for (const text of ["ftp://127.0.0.1/pie", "example.com/recipe", "   "]) {
    await field(page).fill(text);
    expect(await importButton(page).isDisabled()).toBe(true);
    await field(page).press("Enter");
  }
  await page.waitForTimeout(200);
  expect(host.calls.filter((c) => c.service === "http")).toEqual([]);
  expect(await field(page).isVisible()).toBe(true);

  const address = `${web.url}/pie`;
  await field(page).fill(`  ${address}  `);
  expect(await importButton(page).isDisabled()).toBe(false);
  await field(page).press("Enter");
  await dialog(page).getByText("Fetching and parsing recipe...").waitFor();
  await page.keyboard.press("Escape");
  await checkpointBothSizes(page, "import-url-fetching");
  expect(await dialog(page).getByText("Fetching and parsing recipe...").isVisible()).toBe(true);
  expect(await dialog(page).getByRole("button", { name: "Close" }).count()).toBe(0);
  release();

  await dialog(page).getByText("Recipe Imported").waitFor();
  expect(await dialog(page).getByText("Cherry Pie").isVisible()).toBe(true);
  await checkpointBothSizes(page, "import-url-success");
  const [recipe] = await stored(page);
  expect(recipe).toMatchObject({ title: "Cherry Pie", url: address, ingredients: expect.arrayContaining(["2 cups cherries", "1 crust"]) });
  expect(host.calls.find((c) => c.service === "http" && c.command === "open")?.args.url).toBe(address);

  const entries = await page.evaluate(() => history.length);
  await dialog(page).getByRole("button", { name: "Open Recipe" }).click();
  await dialog(page).waitFor({ state: "detached" });
  expect(await page.evaluate(() => location.pathname + location.search)).toBe(`/recipes?recipeId=${recipe!.id}`);
  expect(await page.evaluate(() => history.length)).toBe(entries);
  await page.goBack();
  expect(page.url()).not.toContain(PAGE);
});

test("a page without a recipe and a recipe the store refuses end in the error view; Try Again and closing start afresh", async () => {
  web.routes.set("/empty", html("<html><body></body></html>"));
  web.routes.set("/huge", html(`<html><head>${ld({ name: "x".repeat(1200), recipeIngredient: ["salt"] })}</head></html>`));
  const { page } = await openDialog();

  await field(page).fill(`${web.url}/empty`);
  await importButton(page).click();
  await dialog(page).getByText("Import Failed").waitFor();
  expect(await dialog(page).getByText("Could not extract a recipe from this page. Make sure the URL points to a recipe.").isVisible()).toBe(true);
  await checkpointBothSizes(page, "import-url-error");
  await dialog(page).getByRole("button", { name: "Try Again" }).click();
  expect(await field(page).inputValue()).toBe("");

  await field(page).fill(`${web.url}/huge`);
  await field(page).press("Enter");
  await dialog(page).getByText("Failed to save the recipe.").waitFor();
  expect(await stored(page)).toEqual([]);
  await dialog(page).getByRole("button", { name: "Close" }).first().click();
  await dialog(page).waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Import from Web" }).click();
  expect(await field(page).inputValue()).toBe("");
  expect(await importButton(page).isDisabled()).toBe(true);
});
