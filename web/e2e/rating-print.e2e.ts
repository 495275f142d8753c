// Rating stars on cards, and printing and copying from the recipe sheet, on the
// real store: the print window is caught as the browser opens it.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpoint, sharedChromium, type Browser } from "./harness.ts";

const chromium = sharedChromium();
const WIDE = { width: 1280, height: 800 };

type Hooks = {
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  __sorbelProbe: {
    storedRecipe(id: string): Promise<{ rating: number } | null>;
    writeRecipe(id: string, patch: Record<string, string | number | null>): Promise<void>;
  };
};
type Pwned = { __pwned?: unknown };

async function recipes(browser: Browser) {
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => typeof (window as unknown as Partial<Hooks>).__sorbelProbe?.writeRecipe === "function");
  return page;
}

async function seeded(page: Page, count: number, patch: Record<string, string | number | null> = {}, options: Record<string, unknown> = {}) {
  return page.evaluate(
    async ([n, p, o]) => {
      const w = window as unknown as Hooks;
      const ids = await w.__sorbelTest.seedRecipes(n, { titlePrefix: "Soup", lines: 3, tags: 2, ...o });
      for (const id of ids) await w.__sorbelProbe.writeRecipe(id, p);
      return ids;
    },
    [count, patch, options] as const,
  );
}

const stored = (page: Page, id: string) => page.evaluate((i) => (window as unknown as Hooks).__sorbelProbe.storedRecipe(i), id);
const recipeIdOf = (page: Page) => page.evaluate(() => new URLSearchParams(location.search).get("recipeId"));

async function openSheet(page: Page, id: string) {
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']").waitFor();
}

async function chooseFromMenu(page: Page, item: string) {
  await page.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

test("a click on a card's stars rates the recipe without opening it; the same star again clears it", async () => {
  const browser = await chromium.launch({ viewport: WIDE });
  const page = await recipes(browser);
  const [id] = await seeded(page, 3, { rating: 4 });
  const card = page.locator(`[data-recipe-id="${id}"]`);
  const stars = card.getByRole("slider", { name: "Rating" });
  // A point a fraction along the row, from its laid-out size: the card moves
  // as it enters the grid and lifts under the pointer, so each press is placed
  // on the stars where they stand then.
  const along = async (fraction: number) => {
    const [width, height] = await stars.evaluate((e) => [(e as HTMLElement).offsetWidth, (e as HTMLElement).offsetHeight]);
    return { position: { x: width! * fraction, y: height! / 2 } };
  };
  // Three and a half stars: 70 % along the row.
  await stars.click(await along(0.7));
  await expect.poll(async () => (await stored(page, id!))?.rating).toBe(7);
  await expect.poll(() => card.locator("[data-slot=rating-stars] > span").innerText()).toBe("7/10");
  expect(await recipeIdOf(page)).toBeNull();
  const fill = await card.locator("[data-slot=rating-stars-fill]").evaluate((el) => el.getBoundingClientRect().width);
  expect(fill).toBeCloseTo(3 * 18 + 8, 0);

  await stars.hover(await along(0.2));
  await page.waitForTimeout(200);
  await checkpoint(page, "rating-stars-1280");
  // The card holds the stored 7, not only the pointer's preview of it, before the same star is chosen again.
  await expect.poll(() => card.locator("[data-slot=rating-stars]").getAttribute("data-rating")).toBe("7");
  await stars.click(await along(0.7));
  await expect.poll(async () => (await stored(page, id!))?.rating).toBe(0);
  expect(await recipeIdOf(page)).toBeNull();
});

test("read-only stars ignore clicks and keep them from the card; editable ones drag to a value", async () => {
  const browser = await chromium.launch({ viewport: WIDE });
  const page = await browser.open("/test-pages/rating-stars.html");
  const log = () => page.evaluate(() => ({ ...(window as unknown as { cardClicks: string[]; ratings: number[] }) }));
  const readOnly = page.locator("[data-card=read-only-md] [data-slot=rating-stars]");
  await readOnly.click();
  expect(await readOnly.innerText()).toBe("7/10");
  expect(await page.locator("[data-card=read-only-sm] [data-slot=rating-stars]").innerText()).toBe("10/10");

  const editable = page.locator("[data-card=editable-md]").getByRole("slider");
  const box = await editable.boundingBox();
  if (box === null) throw new Error("no stars");
  await page.mouse.move(box.x + 5, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2, { steps: 4 });
  expect(await page.locator("[data-card=editable-md] [data-slot=rating-stars] > span").innerText()).toBe("3/10");
  // Past the row's end the value stays 10; the pointer is captured.
  await page.mouse.move(box.x + box.width + 200, box.y + 60, { steps: 4 });
  await page.mouse.up();
  expect((await log()).ratings).toEqual([10]);
  expect((await log()).cardClicks).toEqual([]);
  await page.locator("[data-card=editable-md] span.font-serif").click();
  expect((await log()).cardClicks).toEqual(["editable-md"]);
});

test("Print Recipe writes the page into a blank window, prints once 500 ms later; a hostile method runs in neither window", async () => {
  const browser = await chromium.launch({ viewport: WIDE });
  const page = await recipes(browser);
  const hostile = [
    '<p>Mix flour.<img src="x" onerror="window.__pwned=1; opener && (opener.__pwned=1)"></p>',
    '<svg onload="window.__pwned=2"></svg><script>window.__pwned=3</script>',
    '<iframe srcdoc="<script>parent.__pwned=4</script>"></iframe><a href="javascript:window.__pwned=5">link</a>',
    '<noscript><p title="</noscript><img src=x onerror=window.__pwned=6>"></p></noscript>',
    '<template><img src=x onerror="window.__pwned=7"></template><p>Bake 20 minutes.</p>',
  ].join("");
  const [id] = await seeded(page, 1, { method: hostile, prepTime: "10 mins", servings: "4 & more", url: "https://example.com/soup" });
  await page.clock.install();
  await openSheet(page, id!);

  await page.getByRole("button", { name: "More options" }).click();
  const popup = new Promise<Page>((resolve) => browser.context.once("page", resolve));
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.getByRole("menuitem", { name: "Print Recipe" }).click();
  const printWindow = await popup;
  await printWindow.evaluate(() => {
    const w = window as unknown as { printCalls: number };
    w.printCalls = 0;
    window.print = () => void w.printCalls++;
  });
  const printCalls = () => printWindow.evaluate(() => (window as unknown as { printCalls: number }).printCalls);
  await page.clock.runFor(499);
  expect(await printCalls()).toBe(0);
  await page.clock.runFor(1);
  expect(await printCalls()).toBe(1);
  await page.clock.runFor(5000);
  expect(await printCalls()).toBe(1);
  await page.clock.resume();

  expect(await printWindow.title()).toBe("Soup 0");
  expect(await printWindow.locator("h1").innerText()).toBe("Soup 0");
  expect(await printWindow.locator(".meta span").allInnerTexts()).toEqual(["Prep: 10 mins", "Servings: 4 & more"]);
  expect(await printWindow.locator("ul.ingredients li").count()).toBe(3);
  expect(await printWindow.locator(".method").innerText()).toContain("Bake 20 minutes.");
  expect(await printWindow.locator(".method *").evaluateAll((els) => els.filter((el) => el.attributes.length > 0).length)).toBe(0);
  expect(await printWindow.locator(".method img, .method svg, .method iframe, .method a, .method script").count()).toBe(0);
  await page.waitForTimeout(500);
  expect(await printWindow.evaluate(() => (window as unknown as Pwned).__pwned)).toBeUndefined();
  expect(await page.evaluate(() => (window as unknown as Pwned).__pwned)).toBeUndefined();

  await printWindow.setViewportSize(WIDE);
  await printWindow.emulateMedia({ media: "print" });
  await checkpoint(printWindow, "print-page-1280");
});

test("a refused print window does nothing; Copy as Text puts one line per method block on the clipboard", async () => {
  const browser = await chromium.launch({ viewport: WIDE });
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(baseUrl()).origin });
  const page = await recipes(browser);
  const [id] = await seeded(page, 1, { method: "<p>Mix flour.</p><p>Bake 20 minutes.</p>" }, { lines: 1, tags: 0 });
  await openSheet(page, id!);
  await page.evaluate(() => {
    const w = window as unknown as { opened: number };
    w.opened = 0;
    window.open = () => {
      w.opened++;
      return null;
    };
  });
  let pages = 0;
  browser.context.on("page", () => pages++);
  await chooseFromMenu(page, "Print Recipe");
  await page.waitForTimeout(800);
  expect(await page.evaluate(() => (window as unknown as { opened: number }).opened)).toBe(1);
  expect(pages).toBe(0);

  await chooseFromMenu(page, "Copy as Text");
  await page.getByText("Recipe copied to clipboard").waitFor();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
    "Soup 0\n\nIngredients:\n- line 1 of Soup 0\n\nMethod:\nMix flour.\nBake 20 minutes.",
  );
});
