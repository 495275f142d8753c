// Deleting a recipe is one click; the notice that follows takes it back.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpointBothSizes, sharedChromium } from "./harness.ts";
import { stored, storedUntil } from "./stored-recipe.ts";

const chromium = sharedChromium();

type SeedWindow = {
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  __sorbelProbe?: unknown;
};

async function seeded(page: Page, titlePrefix: string): Promise<string> {
  await page.waitForFunction(() => (window as unknown as SeedWindow).__sorbelProbe !== undefined);
  const [id] = await page.evaluate((prefix) => (window as unknown as SeedWindow).__sorbelTest.seedRecipes(1, { titlePrefix: prefix, lines: 3, tags: 1 }), titlePrefix);
  return id!;
}

test("Delete Recipe closes the sheet with a notice whose Undo brings the recipe back with its lines and tags", async () => {
  const browser = await chromium.launch();
  const page = await browser.open("/recipes");
  const id = await seeded(page, "Crème brûlée");
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.locator("[data-slot=recipe-editor]").waitFor();
  await page.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Delete Recipe" }).click();
  await page.waitForFunction(() => !location.search.includes("recipeId"));
  await storedUntil(page, id, (r) => r.isDeleted === 1);
  const notice = page.locator("[data-sonner-toast]", { hasText: "Recipe deleted" });
  await notice.waitFor();
  await expect.poll(() => page.getByText("Crème brûlée 0").count()).toBe(0);
  await checkpointBothSizes(page, "recipe-deleted-notice");
  // Still there after the usual four seconds of a notice.
  await page.waitForTimeout(5000);
  await notice.getByRole("button", { name: "Undo" }).click();
  const row = await storedUntil(page, id, (r) => r.isDeleted === 0);
  expect(row.ingredients).toHaveLength(3);
  expect(row.tags).toHaveLength(1);
  await page.getByText("Crème brûlée 0").waitFor();
  expect((await stored(page, id)).title).toBe("Crème brûlée 0");
}, 120_000);
