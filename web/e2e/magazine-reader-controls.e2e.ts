// The magazine reader as a person meets it: a close control to press on a
// desktop, a page number that can be read, and a page counter that lies over no text.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, sharedChromium, type TestWrite as Write } from "./harness.ts";

const chromium = sharedChromium();
type Hooks = { __sorbelTest: { writeRows(writes: Write[]): Promise<string[]> } };

async function readerOpen(viewport: { width: number; height: number }): Promise<Page> {
  const browser = await chromium.launch({ viewport });
  const page = await browser.open("/magazines");
  await page.waitForFunction(() => typeof (window as unknown as Partial<Hooks>).__sorbelTest?.writeRows === "function");
  await page.evaluate(async () => {
    const { writeRows } = (window as unknown as Hooks).__sorbelTest;
    const method = `<ol>${Array.from({ length: 14 }, (_, i) => `<li>Étape ${i + 1}: remuez doucement la sauce et goûtez-la avant de continuer.</li>`).join("")}</ol>`;
    const ids = await writeRows(["Soupe à l'oignon", "Crème caramel"].map((title) => ({ op: "insert", table: "recipes", row: { title, method, rating: 0, totalTime: "45 min" } })));
    await writeRows(ids.map((recipeId) => ({ op: "insert", table: "ingredients", row: { recipeId, item: "2 oignons" } })));
    await writeRows([{ op: "insert", table: "collections", row: { name: "Bistro", isSmart: 1, smartCriteria: JSON.stringify({ query: "oignons" }) } }]);
  });
  await page.getByRole("button", { name: "Open Bistro magazine" }).click();
  await page.locator('[data-slot="magazine-reader"]').waitFor();
  await page.waitForTimeout(650);
  await page.getByRole("button", { name: "Start Reading" }).click();
  await page.waitForTimeout(450);
  return page;
}

const overlaps = (a: { x: number; y: number; width: number; height: number }, b: { x: number; y: number; width: number; height: number }) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test.each([
  ["1280", { width: 1280, height: 800 }],
  ["390", { width: 390, height: 844 }],
])("at %s px the reader has a close control, a readable page number, and a counter over no text", async (size, viewport) => {
  const page = await readerOpen(viewport);
  const shown = page.locator('[data-slot="magazine-reader"] [data-page]:not([inert])');
  const number = shown.locator("[data-slot=magazine-page-number]");
  // Dark enough a plate under light figures, whatever the picture.
  const [text, plate] = await number.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor]);
  expect(text).not.toBe(plate);
  expect(plate).not.toBe("rgba(0, 0, 0, 0)");
  // Scrolled to the end, no line of the method lies under the counter.
  await shown.locator("[data-slot=magazine-recipe-page]").evaluate((el) => el.scrollTo(0, el.scrollHeight));
  await page.waitForTimeout(200);
  const counter = (await page.locator('[data-slot="magazine-page-indicator"]').boundingBox())!;
  const lines = await shown.locator("li").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON() as { x: number; y: number; width: number; height: number }));
  expect(lines.filter((line) => overlaps(line, counter))).toEqual([]);
  await checkpoint(page, `magazine-reader-controls-${size}`);

  await page.getByRole("button", { name: "Close magazine" }).click();
  await page.locator('[data-slot="magazine-reader"]').waitFor({ state: "detached" });
}, 120_000);
