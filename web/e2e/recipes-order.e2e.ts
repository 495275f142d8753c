// The recipes screen as a person reads it: titles in natural order, a tag that
// differs only in case listed once, filter sliders that have names, and a
// search whose count never says "0 recipes" on the way to its results.
import { expect, test } from "vitest";
import { checkpointBothSizes, sharedChromium, type TestWindow, type TestWrite as Write, waitForTestWrites } from "./harness.ts";

const chromium = sharedChromium();

test("natural title order, one tag per spelling, named sliders, and no \"0 recipes\" while a search runs", async () => {
  const browser = await chromium.launch();
  const page = await browser.open("/recipes");
  await waitForTestWrites(page);
  await page.evaluate(async () => {
    const { writeRows } = (window as unknown as TestWindow).__sorbelTest;
    const titles = ["Paella 10", "Paella 2", "Paella 1", "Éclairs", "Apple tart", "bread"];
    const ids = await writeRows(titles.map((title) => ({ op: "insert", table: "recipes", row: { title, method: "", rating: 0 } })));
    await writeRows([
      { op: "insert", table: "recipeTags", row: { recipeId: ids[4], tag: "Baking" } },
      { op: "insert", table: "recipeTags", row: { recipeId: ids[5], tag: "baking" } },
    ]);
  });
  const titles = () => page.locator("[data-slot=recipes-screen]").getByText(/^(Paella \d+|Éclairs|Apple tart|bread)$/).allInnerTexts();
  await expect.poll(titles).toEqual(["Apple tart", "bread", "Éclairs", "Paella 1", "Paella 2", "Paella 10"]);

  // Every count the header shows while the search runs is noted.
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { countsSeen: string[] }).countsSeen = seen;
    const count = document.querySelector("[data-slot=recipe-count]")!;
    new MutationObserver(() => seen.push(count.textContent ?? "")).observe(count, { childList: true, characterData: true, subtree: true });
  });
  await page.getByPlaceholder(/Search recipes/).click();
  await page.keyboard.type("paella", { delay: 80 });
  await expect.poll(() => page.locator("[data-slot=recipe-count]").innerText()).toBe("3 recipes");
  const seen = await page.evaluate(() => (window as unknown as { countsSeen: string[] }).countsSeen);
  expect(seen.filter((text) => text.startsWith("0 "))).toEqual([]);

  await page.getByRole("button", { name: /filters/i }).first().click();
  expect(await page.getByRole("slider", { name: "Max Cook Time" }).count()).toBe(1);
  expect(await page.getByRole("slider", { name: "Minimum Rating" }).count()).toBe(1);
  await page.getByRole("button", { name: "Select tags..." }).click();
  const options = page.getByRole("option");
  await expect.poll(() => options.allInnerTexts()).toEqual(["Baking"]);
  await checkpointBothSizes(page, "recipes-order-tags");
}, 120_000);
