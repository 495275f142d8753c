import { test, expect } from "vitest";
import { baseUrl, sharedChromium } from "./harness.ts";
const chromium = sharedChromium();
test("debug", async () => {
  const browser = await chromium.launch({ viewport: { width: 1280, height: 720 } });
  const page = await browser.open("/recipes");
  page.on("console", (m) => console.log("PAGE", m.text()));
  await page.waitForFunction(() => (window as any).__sorbelTest?.writeRows !== undefined);
  const id = await page.evaluate(async () => {
    const [id] = await (window as any).__sorbelTest.writeRows([{ op: "insert", table: "recipes", row: { title: "T", servings: "4", method: "<ol>" + Array.from({length: 40}, (_, i) => "<li>Add the flour for 2 minutes " + i + "</li>").join("") + "</ol>", rating: 0 } }]);
    await (window as any).__sorbelTest.writeRows([{ op: "insert", table: "ingredients", row: { recipeId: id, item: "2 cups flour" } }]);
    return id;
  });
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.getByRole("button", { name: "Cook", exact: true }).waitFor();
  await page.evaluate(() => {
    window.addEventListener("keydown", (e) => console.log("win capture first", e.key, document.activeElement?.tagName), true);
    document.addEventListener("keydown", (e) => console.log("doc capture", e.key), true);
  });
  await page.evaluate(() => ([...document.querySelectorAll("button")].find((b) => b.textContent!.trim() === "Cook") as HTMLButtonElement).click());
  await page.locator("[data-cooking-mode]").waitFor();
  await page.waitForTimeout(1000);
  await page.keyboard.press("Escape");
  await page.waitForTimeout(1000);
  console.log("URL", page.url());
});
