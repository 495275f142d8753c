// Coming back to Recipes from another screen: the grid is there in the very
// frame the screen's header is, never the header over an empty grid.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpointBothSizes, sharedChromium } from "./harness.ts";

const chromium = sharedChromium();

type SeedWindow = { __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> } };
type FrameWindow = { recipeFrames: { header: boolean; cards: number }[]; stopFrames?: boolean };

// Notes, once per frame from now on, whether the recipes header and cards are on the page.
const sampleFrames = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as FrameWindow;
    w.recipeFrames = [];
    w.stopFrames = false;
    const sample = () => {
      if (w.stopFrames) return;
      w.recipeFrames.push({
        header: document.querySelector("[data-slot=recipes-header]") !== null,
        cards: document.querySelectorAll("[data-slot=recipe-card]").length,
      });
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  });

const framesSeen = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as FrameWindow;
    w.stopFrames = true;
    return w.recipeFrames;
  });

test.each([
  ["1280", { width: 1280, height: 800 }, "Groceries"],
  ["390", { width: 390, height: 844 }, "Groceries"],
  ["1280, from Settings", { width: 1280, height: 800 }, "Settings"],
])("back on Recipes at %s, every frame with the header has the cards", async (_name, viewport, away) => {
  const browser = await chromium.launch({ viewport });
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => (window as unknown as Partial<SeedWindow>).__sorbelTest?.seedRecipes !== undefined);
  await page.evaluate(() => (window as unknown as SeedWindow).__sorbelTest.seedRecipes(40, { titlePrefix: "Soupe à l'oignon", lines: 2, tags: 1 }));
  await page.locator("[data-slot=recipe-card]").first().waitFor();
  const nav = page.getByRole("navigation", { name: "Main" });
  const link = (name: string) => (viewport.width < 768 ? nav.getByRole("link", { name, exact: true }) : page.getByRole("link", { name, exact: true }));
  await link(away).click();
  await page.locator(`[data-screen=${away}]`).waitFor();
  await page.waitForTimeout(300);

  for (let round = 0; round < 3; round++) {
    await sampleFrames(page);
    await link("Recipes").click();
    await page.locator("[data-slot=recipe-card]").first().waitFor();
    await page.waitForTimeout(200);
    const frames = await framesSeen(page);
    const withHeader = frames.filter((frame) => frame.header);
    expect(withHeader.length).toBeGreaterThan(3);
    expect(withHeader.filter((frame) => frame.cards === 0)).toEqual([]);
    await link(away).click();
    await page.locator(`[data-screen=${away}]`).waitFor();
  }
  await link("Recipes").click();
  await page.locator("[data-slot=recipe-card]").first().waitFor();
  if (viewport.width === 1280 && away === "Groceries") await checkpointBothSizes(page, "recipes-return");
}, 120_000);
