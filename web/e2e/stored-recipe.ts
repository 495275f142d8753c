// Reading a recipe back from the page's real store in browser tests, through
// the test build's probe (`window.__sorbelProbe`).
import type { Page } from "playwright-core";
import type { StoredRecipe } from "../test-pages/recipe-probe.ts";

type ProbeWindow = { __sorbelProbe: { storedRecipe(id: string): Promise<StoredRecipe | null> } };

export const stored = (page: Page, id: string) =>
  page.evaluate((recipeId) => (window as unknown as ProbeWindow).__sorbelProbe.storedRecipe(recipeId), id) as Promise<StoredRecipe>;

/** Polls the store until `check` holds; fails with the last row read. */
export async function storedUntil(page: Page, id: string, check: (row: StoredRecipe) => boolean, timeout = 20_000): Promise<StoredRecipe> {
  const end = Date.now() + timeout;
  let row = await stored(page, id);
  while (!check(row)) {
    if (Date.now() > end) throw new Error(`stored row never matched: ${JSON.stringify(row)}`);
    await page.waitForTimeout(100);
    row = await stored(page, id);
  }
  return row;
}
