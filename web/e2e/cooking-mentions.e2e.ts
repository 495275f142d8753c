// Cooking mode marks the recipe's ingredients in each step by whole words and
// lists them in the order the method first names them: no word that merely
// ends in a name, no joining word of one.
import { expect, test } from "vitest";
import { baseUrl, checkpointBothSizes, sharedChromium, type TestWindow, type TestWrite as Write, waitForTestWrites } from "./harness.ts";

const chromium = sharedChromium();

test("\"Boil the pasta in salted water\" marks the pasta only, and \"salt and pepper to taste\" keeps its place behind the lines named first", async () => {
  const browser = await chromium.launch();
  const page = await browser.open("/recipes");
  await waitForTestWrites(page);
  const id = await page.evaluate(async () => {
    const { writeRows } = (window as unknown as TestWindow).__sorbelTest;
    const method = "<ol><li>Boil the pasta in salted water until tender.</li><li>Zest the lemons and warm the olive oil.</li><li>Toss everything, season and serve.</li></ol>";
    const [recipeId] = await writeRows([{ op: "insert", table: "recipes", row: { title: "Pasta al limone", method, rating: 0 } }]);
    const lines = ["Salt and pepper to taste", "2 tbsp olive oil", "400 g pasta", "2 lemons"];
    for (const item of lines) await writeRows([{ op: "insert", table: "ingredients", row: { recipeId, item } }]);
    return recipeId!;
  });
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.getByRole("button", { name: "Cook", exact: true }).click();
  const step = page.locator("[data-slot=cooking-step][data-current]");
  await step.getByText("Step 1 of 3", { exact: true }).waitFor();
  expect(await step.locator("[data-slot=ingredient-chip]").allInnerTexts()).toEqual([expect.stringContaining("pasta")]);
  await page.locator("[data-cooking-mode]").getByRole("button", { name: "Ingredients" }).click();
  const checklist = page.locator("[data-slot=cooking-checklist] li");
  await expect.poll(() => checklist.count()).toBe(4);
  const order = await checklist.allInnerTexts();
  expect(order.map((text) => text.replace(/\s+/g, " ").trim())).toEqual([
    expect.stringContaining("pasta"),
    expect.stringContaining("lemons"),
    expect.stringContaining("olive oil"),
    expect.stringContaining("Salt and pepper to taste"),
  ]);
  await checkpointBothSizes(page, "cooking-mentions");
}, 120_000);
