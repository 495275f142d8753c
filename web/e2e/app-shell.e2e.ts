// The interface as it starts in a browser (path routes) and inside a fake
// desktop host (hash routes), on the real store: the first screen, the splash,
// failures by route, and the layout shell at both widths.
import { expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { installFakeHost } from "./fake-host.ts";
import { baseUrl, checkpoint, launch, type Browser } from "./harness.ts";

const NAV_KEY = "sorbel-nav-state";
const HOUR = 3_600_000;
const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const BOUNDARY_LINE = /ErrorBoundary caught an error:/;

type Seed = { readonly path: string; readonly age: number } | { readonly raw: string } | null;

/** Opens `path` after writing the saved location; gives the page and the history length before the start. */
async function start(browser: Browser, path: string, seed: Seed = null): Promise<{ page: Page; entriesBefore: number }> {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(new URL("/favicon.svg", baseUrl()).href);
  await page.evaluate(
    ([key, s]) => {
      localStorage.clear();
      if (s === null) return;
      localStorage.setItem(key, "raw" in s ? s.raw : JSON.stringify({ path: s.path, timestamp: Date.now() - s.age }));
    },
    [NAV_KEY, seed] as const,
  );
  const entriesBefore = await page.evaluate(() => history.length);
  await page.goto(new URL(path, baseUrl()).href);
  return { page, entriesBefore };
}

const screen = (page: Page) => page.locator("[data-screen]");
const shownScreen = async (page: Page) => {
  await screen(page).waitFor();
  return screen(page).getAttribute("data-screen");
};
const clearThrow = (page: Page) =>
  page.evaluate(() => delete (window as unknown as { __SORBEL_TEST_THROW__?: string }).__SORBEL_TEST_THROW__);
/** Escape closes the open recipe's sheet; the address loses the recipe a moment later. */
async function closeSheet(page: Page): Promise<void> {
  await page.locator("[data-recipe-sheet]").waitFor();
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !location.search.includes("recipeId"));
}
const here = (page: Page) => page.evaluate(() => location.pathname + location.search + location.hash);

test.each<[string, Seed, string, string, string]>([
  ["nothing saved", null, "/", "/recipes", "Recipes"],
  ["a saved screen 10 min old is kept, query included", { path: "/groceries?x=1", age: HOUR / 6 }, "/", "/groceries?x=1", "Groceries"],
  ["a saved open recipe", { path: "/recipes?recipeId=R", age: 1000 }, "/", "/recipes?recipeId=R", "Recipes"],
  ["a saved path naming no route", { path: "/nowhere", age: 1000 }, "/", "/recipes", "Recipes"],
  ["a saved root path", { path: "/", age: 1000 }, "/", "/recipes", "Recipes"],
  ["saved text that is not JSON", { raw: "{oops" }, "/", "/recipes", "Recipes"],
  ["a saved screen 4 h + 1 s old", { path: "/groceries", age: 4 * HOUR + 1000 }, "/", "/recipes", "Recipes"],
  ["an unknown path opened, groceries saved", { path: "/groceries", age: 1000 }, "/nowhere", "/groceries", "Groceries"],
  ["letter case and a trailing slash ignored", null, "/Groceries/", "/Groceries/", "Groceries"],
])("first screen: %s", async (_rule, seed, opened, location, name) => {
  const browser = await launch();
  const { page, entriesBefore } = await start(browser, opened, seed);
  expect(await shownScreen(page)).toBe(name);
  expect(await here(page)).toBe(location);
  expect(await page.evaluate(() => history.length)).toBe(entriesBefore + 1);
  if (location.includes("recipeId=R")) expect(await page.locator("[data-recipe-sheet]").getAttribute("data-recipe-sheet")).toBe("R");
  // The recorder has replaced whatever was saved with the shown location.
  await expect.poll(() => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "{}").path, NAV_KEY)).toBe(location);
});

test("a sync link of 11 words at /sync lands on /settings and is examined once, asking nothing", async () => {
  const browser = await launch();
  const eleven = Array(11).fill("abandon").join(" ");
  const dialogs: string[] = [];
  const page = await browser.context.newPage();
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  await page.goto(new URL(`/sync#mnemonic=${Buffer.from(eleven).toString("base64")}`, baseUrl()).href);
  expect(await shownScreen(page)).toBe("Settings");
  expect(await here(page)).toBe("/settings");
  await page.waitForTimeout(300);
  expect(dialogs).toEqual([]);
  expect(await page.getByText("Invalid mnemonic phrase. Please check and try again.").count()).toBe(0);
});

/** Holds the SQLite WebAssembly file back until `release`, or refuses it. */
async function holdWasm(context: BrowserContext, refuse = false): Promise<() => void> {
  let release: () => void = () => {};
  const released = new Promise<void>((r) => (release = r));
  await context.route("**/*.wasm", async (route) => {
    if (refuse) return route.abort();
    await released;
    await route.continue();
  });
  return release;
}

// Counts every moment the splash is in the document.
const SPLASH_WATCH = `
  window.splashSeen = 0;
  new MutationObserver(() => { if (document.querySelector('[data-slot="splash-screen"]')) window.splashSeen++; })
    .observe(document, { childList: true, subtree: true });
`;
const splashSeen = (page: Page) => page.evaluate(() => (window as unknown as { splashSeen: number }).splashSeen);

test.each([
  ["1280", WIDE],
  ["390", NARROW],
] as const)("opening a screen directly shows the splash until its data come (%s px); later navigation never shows it", async (size, viewport) => {
  const browser = await launch({ viewport });
  const release = await holdWasm(browser.context);
  await browser.context.addInitScript(SPLASH_WATCH);
  const page = await browser.open("/groceries");
  const splash = page.locator('[data-slot="splash-screen"]');
  await splash.waitFor();
  const box = (await splash.boundingBox())!;
  expect([box.width, box.height]).toEqual([viewport.width, viewport.height]);
  expect(await splash.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe("rgb(242, 238, 229)");
  const logo = (await splash.locator("svg").boundingBox())!;
  expect([logo.width, logo.height]).toEqual([96, 96]);
  await checkpoint(page, `splash-${size}`);
  release();
  expect(await shownScreen(page)).toBe("Groceries");
  expect(await splash.count()).toBe(0);
  expect(await splashSeen(page)).toBeGreaterThan(0);
  await page.evaluate(() => {
    (window as unknown as { splashSeen: number }).splashSeen = 0;
  });
  const target = viewport.width >= 1024 ? page.getByRole("link", { name: "Magazines" }) : page.getByRole("link", { name: "Recipes" });
  await target.click();
  await expect.poll(() => shownScreen(page)).toBe(viewport.width >= 1024 ? "Magazines" : "Recipes");
  expect(await splashSeen(page)).toBe(0);
});

test("after the first screen, each route change keeps the screen on show until the next can show: never an empty frame, never the splash", async () => {
  const browser = await launch();
  await browser.context.addInitScript(SPLASH_WATCH);
  // Counts every change of the page that leaves the screen's area without a screen.
  await browser.context.addInitScript(`
    window.emptyFrames = 0;
    new MutationObserver(() => {
      const main = document.querySelector("main");
      if (window.screenSeen && (main === null || main.textContent.trim() === "")) window.emptyFrames++;
    }).observe(document, { childList: true, subtree: true });
  `);
  const page = await browser.open("/recipes");
  expect(await shownScreen(page)).toBe("Recipes");
  // The splash of the direct start is behind us; from here on nothing may blank the screen.
  await page.evaluate(() => Object.assign(window, { screenSeen: true, splashSeen: 0 }));
  for (const [link, shown] of [
    ["Groceries", "[data-screen=Groceries]"],
    ["Meal Plans", 'h1:text-is("Meal Plans")'],
    ["Menus", "[data-screen=Menus]"],
    ["Magazines", "[data-screen=Magazines]"],
    ["Settings", "[data-screen=Settings]"],
    ["Recipes", "[data-screen=Recipes]"],
  ] as const) {
    await page.getByRole("link", { name: link, exact: true }).click();
    await page.locator(shown).first().waitFor();
  }
  expect(await page.evaluate(() => (window as unknown as { emptyFrames: number }).emptyFrames)).toBe(0);
  expect(await splashSeen(page)).toBe(0);
});

test("starting at the root shows no splash while the data load", async () => {
  const browser = await launch();
  const release = await holdWasm(browser.context);
  await browser.context.addInitScript(SPLASH_WATCH);
  const page = await browser.open("/");
  await page.waitForTimeout(700);
  expect(await page.locator("[data-screen]").count()).toBe(0);
  release();
  expect(await shownScreen(page)).toBe("Recipes");
  expect(await splashSeen(page)).toBe(0);
});

test("a store that cannot start shows the compact card, whose Try Again reloads", async () => {
  const browser = await launch();
  browser.expectErrors(/\[quenli\]|wasm|WebAssembly|Failed to load|net::ERR_FAILED|sqlite/i);
  await holdWasm(browser.context, true);
  const page = await browser.open("/recipes");
  await page.getByText("Something went wrong").waitFor({ timeout: 20_000 });
  expect(await page.getByRole("button").allInnerTexts()).toEqual(["Try Again"]);
  expect(await page.locator('[data-slot="error-fallback"]').getAttribute("data-level")).toBe("feature");
  await browser.context.unroute("**/*.wasm");
  await page.getByRole("button", { name: "Try Again" }).click();
  expect(await shownScreen(page)).toBe("Recipes");
});

test("inside the host: hash routes from an empty fragment, one entry, the band over everything, content below it", async () => {
  const browser = await launch();
  await installFakeHost(browser.context, new URL(baseUrl()).origin);
  const { page, entriesBefore } = await start(browser, "/");
  expect(await shownScreen(page)).toBe("Recipes");
  expect(await here(page)).toBe("/#/recipes");
  expect(await page.evaluate(() => history.length)).toBe(entriesBefore + 1);
  const band = await page.evaluate(() => {
    const first = document.body.firstElementChild as HTMLElement;
    const style = getComputedStyle(first);
    return {
      className: first.className,
      marker: first.getAttribute("data-sorbel-drag-region"),
      height: first.getBoundingClientRect().height,
      zIndex: style.zIndex,
      body: document.body.classList.contains("desktop-host"),
    };
  });
  expect(band).toEqual({ className: "desktop-drag-region", marker: "", height: 38, zIndex: "9999", body: true });
  const name = (await page.getByRole("heading", { name: "Sorbel" }).boundingBox())!;
  expect(name.y).toBeGreaterThanOrEqual(38);
  const fade = (await page.locator('[data-slot="top-fade"]').boundingBox())!;
  expect([fade.x, fade.height]).toEqual([256, 46]);
  const title = (await page.getByRole("heading", { name: "All Recipes" }).boundingBox())!;
  expect(title.y).toBeGreaterThanOrEqual(38);
  await checkpoint(page, "layout-host");
});

test.each([
  ["path routes", false],
  ["hash routes", true],
])("a groceries throw under %s: page card, the shell still works, Go Home opens recipes though groceries is saved", async (_name, host) => {
  const browser = await launch();
  browser.expectErrors(BOUNDARY_LINE);
  if (host) await installFakeHost(browser.context, new URL(baseUrl()).origin);
  await browser.context.addInitScript(() => {
    if (!sessionStorage.getItem("thrown")) {
      sessionStorage.setItem("thrown", "1");
      (window as unknown as { __SORBEL_TEST_THROW__: string }).__SORBEL_TEST_THROW__ = "page";
    }
  });
  const page = await browser.open(host ? "/#/groceries" : "/groceries");
  await page.getByText("Something went wrong").waitFor();
  expect(await page.getByRole("button", { name: "Go Home" }).isVisible()).toBe(true);
  expect(await page.getByRole("heading", { name: "Sorbel" }).isVisible()).toBe(true);
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem("sorbel-nav-state")!).path)).toBe("/groceries");
  await page.getByRole("button", { name: "Go Home" }).click();
  await page.waitForURL(host ? /\/#\/recipes$/ : /\/recipes$/);
  expect(await shownScreen(page)).toBe("Recipes");
  // And the shell's links go on working after a failure.
  await page.getByRole("link", { name: "Groceries" }).click();
  await expect.poll(() => shownScreen(page)).toBe("Groceries");
});

test("a throw outside every page-level boundary on /settings leaves only the compact card; Try Again there renders anew", async () => {
  const browser = await launch();
  browser.expectErrors(BOUNDARY_LINE);
  await browser.context.addInitScript(() => {
    (window as unknown as { __SORBEL_TEST_THROW__: string }).__SORBEL_TEST_THROW__ = "root";
  });
  const page = await browser.open("/settings");
  await page.getByText("Something went wrong").waitFor();
  expect(await page.getByRole("button").allInnerTexts()).toEqual(["Try Again"]);
  expect(await page.getByRole("heading", { name: "Sorbel" }).count()).toBe(0);
  await clearThrow(page);
  await page.getByRole("button", { name: "Try Again" }).click();
  expect(await shownScreen(page)).toBe("Settings");
});

test("Try Again on the recipes screen keeps the search text", async () => {
  const browser = await launch();
  browser.expectErrors(BOUNDARY_LINE);
  const page = await browser.open("/recipes");
  const search = page.getByRole("searchbox", { name: "Search recipes" });
  await search.fill("lemon");
  // The search runs a moment after typing and renders the screen again: let it finish first.
  await page.getByText("No matching recipes").waitFor();
  await page.evaluate(() => {
    (window as unknown as { __SORBEL_TEST_THROW__: string }).__SORBEL_TEST_THROW__ = "page";
    window.dispatchEvent(new Event("sorbel-test-throw"));
  });
  await page.getByText("Something went wrong").waitFor();
  await clearThrow(page);
  await page.getByRole("button", { name: "Try Again" }).click();
  expect(await page.getByRole("searchbox", { name: "Search recipes" }).inputValue()).toBe("lemon");
});

// Records the layout of the first shell ever committed. The records are read in
// order: effects flushed in the same task may have switched that shell already,
// and then its first change of layout (a later record) tells the one it was committed with.
const FIRST_LAYOUT = `
  let shell = null;
  new MutationObserver((records, observer) => {
    for (const record of records) {
      if (shell !== null) {
        if (record.type !== "attributes" || record.target !== shell) continue;
        window.firstLayout = record.oldValue;
        observer.disconnect();
        return;
      }
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        shell = node.matches("[data-layout]") ? node : node.querySelector("[data-layout]");
        if (!shell) continue;
        window.firstLayout = shell.getAttribute("data-layout");
        break;
      }
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-layout"], attributeOldValue: true });
`;

test.each([
  [1023, "narrow"],
  [1024, "wide"],
])("at %i px the shell is %s, and its first frame is always the sidebar", async (width, form) => {
  const browser = await launch({ viewport: { width, height: 800 } });
  await browser.context.addInitScript(FIRST_LAYOUT);
  const page = await browser.open("/recipes");
  await shownScreen(page);
  await expect.poll(() => page.locator("[data-layout]").getAttribute("data-layout")).toBe(form);
  expect(await page.evaluate(() => (window as unknown as { firstLayout: string }).firstLayout)).toBe("wide");
  expect(await page.getByRole("navigation", { name: "Main" }).isVisible()).toBe(form === "narrow");
  expect(await page.getByRole("heading", { name: "Sorbel" }).isVisible()).toBe(form === "wide");
});

test("narrow: tapping Recipes again keeps the filter, adds no entry and asks the list to scroll up; More and its sheet", async () => {
  const browser = await launch({ viewport: NARROW });
  const page = await browser.open("/recipes?category=c");
  await shownScreen(page);
  await page.evaluate(() => {
    (window as unknown as { scrolls: number }).scrolls = 0;
    window.addEventListener("scroll-to-top", () => (window as unknown as { scrolls: number }).scrolls++);
  });
  const entries = await page.evaluate(() => history.length);
  const nav = page.getByRole("navigation", { name: "Main" });
  await nav.getByRole("link", { name: "Recipes" }).click();
  await expect.poll(() => page.evaluate(() => (window as unknown as { scrolls: number }).scrolls)).toBe(1);
  expect(await here(page)).toBe("/recipes?category=c");
  expect(await page.evaluate(() => history.length)).toBe(entries);
  expect(await nav.getByRole("link", { name: "Recipes" }).getAttribute("aria-current")).toBe("page");

  await nav.getByRole("link", { name: "Groceries" }).click();
  await expect.poll(() => shownScreen(page)).toBe("Groceries");
  expect(await page.evaluate(() => history.length)).toBe(entries + 1);

  // Settings: "More" is not lit, the Settings tile in the sheet is.
  await nav.getByRole("button", { name: "More" }).click();
  const sheet = page.getByRole("dialog", { name: "More" });
  await sheet.getByRole("link", { name: "Settings" }).click();
  await expect.poll(() => shownScreen(page)).toBe("Settings");
  await expect.poll(() => sheet.count()).toBe(0);
  const primary = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--primary").trim());
  expect(primary).toBe("#c4704f");
  const colour = (name: string) => nav.getByRole("button", { name }).evaluate((e) => getComputedStyle(e).color);
  expect(await colour("More")).not.toBe("rgb(196, 112, 79)");
  await nav.getByRole("button", { name: "More" }).click();
  expect(await sheet.getByRole("link").allInnerTexts()).toEqual(["Menus", "Magazines", "Settings"]);
  expect(await sheet.getByRole("link", { name: "Settings" }).getAttribute("aria-current")).toBe("page");
  expect(await sheet.locator('[data-slot="sheet-close-button"]').isVisible()).toBe(false);
  await page.waitForTimeout(600); // the sheet's slide-in
  await page.mouse.move(0, 0);
  await checkpoint(page, "layout-390");
  await sheet.getByRole("link", { name: "Menus" }).click();
  await expect.poll(() => shownScreen(page)).toBe("Menus");
  expect(await colour("More")).toBe("rgb(196, 112, 79)");
  await nav.getByRole("button", { name: "More" }).click();
  await page.keyboard.press("Escape");
  await expect.poll(() => sheet.count()).toBe(0);
});

test("wide: Ctrl+B collapses the sidebar until the next change of route, not of query; Add Recipe opens the new recipe", async () => {
  const browser = await launch({ viewport: WIDE });
  const page = await browser.open("/recipes?category=c");
  await shownScreen(page);
  await checkpoint(page, "layout-1280");
  const sidebar = page.locator('[data-slot="sidebar"]');
  await page.keyboard.press("Control+b");
  await expect.poll(() => sidebar.getAttribute("data-state")).toBe("collapsed");

  // A query change: the same shell, still collapsed.
  await page.evaluate(() => {
    history.pushState(null, "", "/recipes?category=c&recipeId=R");
    dispatchEvent(new PopStateEvent("popstate"));
  });
  await expect.poll(() => page.locator("[data-recipe-sheet]").getAttribute("data-recipe-sheet")).toBe("R");
  expect(await sidebar.getAttribute("data-state")).toBe("collapsed");
  // The recipe's sheet covers the screen until it is closed.
  await closeSheet(page);

  await page.keyboard.press("Control+b");
  await page.getByRole("link", { name: "Groceries" }).click();
  await expect.poll(() => shownScreen(page)).toBe("Groceries");
  await page.keyboard.press("Control+b");
  await expect.poll(() => sidebar.getAttribute("data-state")).toBe("collapsed");
  await page.evaluate(() => history.back());
  await expect.poll(() => shownScreen(page)).toBe("Recipes");
  expect(await sidebar.getAttribute("data-state")).toBe("expanded");

  // Add Recipe keeps the recipes screen's query, and from elsewhere opens the recipes screen.
  await page.evaluate(() => {
    history.pushState(null, "", "/recipes?category=c");
    dispatchEvent(new PopStateEvent("popstate"));
  });
  await sidebar.getByRole("button", { name: "Add Recipe" }).click();
  await expect.poll(() => here(page)).toMatch(/^\/recipes\?category=c&recipeId=[\w-]+$/);
  const first = new URL(page.url()).searchParams.get("recipeId");
  await expect.poll(() => page.locator("[data-recipe-sheet]").getAttribute("data-recipe-sheet")).toBe(first);
  await closeSheet(page);
  await page.getByRole("link", { name: "Groceries" }).click();
  await expect.poll(() => shownScreen(page)).toBe("Groceries");
  await sidebar.getByRole("button", { name: "Add Recipe" }).click();
  await expect.poll(() => here(page)).toMatch(/^\/recipes\?recipeId=[\w-]+$/);
  await expect.poll(() => shownScreen(page)).toBe("Recipes");
  await expect.poll(() => page.locator('[data-slot="recipe-count"]').innerText()).toBe("2 recipes");
  // Under the open sheet, which hides the rest of the page from assistive technology.
  expect(await page.getByRole("link", { name: "Recipes", includeHidden: true }).getAttribute("aria-current")).toBe("page");
});

test.each([
  ["1280", WIDE, "heading", "Sorbel"],
  ["390", NARROW, "navigation", "Main"],
] as const)("at %s px a screen that waits after start-up, outside a route change, leaves the shell on show, then comes back as it was", async (_size, viewport, role, name) => {
  const browser = await launch({ viewport });
  await browser.context.addInitScript(SPLASH_WATCH);
  const page = await browser.open("/recipes");
  expect(await shownScreen(page)).toBe("Recipes");
  await page.evaluate(() => Object.assign(window, { splashSeen: 0 }));
  await page.getByPlaceholder("Search recipes...").click();
  await page.keyboard.type("tarte tatin", { delay: 60 });
  const suspend = (on: boolean) =>
    page.evaluate((value) => {
      Object.assign(window, { __SORBEL_TEST_SUSPEND__: value });
      dispatchEvent(new Event("sorbel-test-suspend"));
    }, on);
  await suspend(true);
  await page.locator("[data-slot=screen-loading]").waitFor();
  expect(await page.getByRole(role, { name, exact: true }).isVisible()).toBe(true);
  expect(await page.getByRole("link", { name: "Groceries", exact: true }).isVisible()).toBe(true);
  expect(await page.locator("[data-screen=Recipes]").isVisible()).toBe(false);
  expect(await splashSeen(page)).toBe(0);
  await suspend(false);
  await page.locator("[data-screen=Recipes]").waitFor({ state: "visible" });
  expect(await page.locator("[data-slot=screen-loading]").count()).toBe(0);
  expect(await page.getByPlaceholder("Search recipes...").inputValue()).toBe("tarte tatin");
});
