// Typing into the recipe sheet as a person does: keys pressed right after the
// click that opens an editor, at a person's speed, with no wait for the editor;
// and closing the sheet over text the store refuses.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpoint, checkpointBothSizes, sharedChromium } from "./harness.ts";
import { stored, storedUntil } from "./stored-recipe.ts";

const chromium = sharedChromium();
const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const SLOW = 150_000;
// A person's typing speed, in milliseconds per key.
const HUMAN = 80;

type SeedWindow = {
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  __sorbelProbe?: unknown;
};

async function openWithRecipe(viewport: { width: number; height: number }, options: Record<string, unknown>): Promise<{ page: Page; id: string }> {
  const browser = await chromium.launch({ viewport });
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => (window as unknown as SeedWindow).__sorbelProbe !== undefined);
  const [id] = await page.evaluate((o) => (window as unknown as SeedWindow).__sorbelTest.seedRecipes(1, o), options);
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']").waitFor();
  return { page, id: id! };
}

const title = (page: Page) => page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']");
const placeholder = (page: Page) => page.getByText("Tap to add ingredients...");

test.each([
  ["at 1280 × 800", WIDE],
  ["at 390 × 844", NARROW],
])("keys typed right after the click on the empty ingredient list all reach the editor %s", async (_size, viewport) => {
  const { page, id } = await openWithRecipe(viewport, { titlePrefix: "Pesto", lines: 0 });
  await title(page).click();
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("Pesto alla genovese", { delay: HUMAN });
  await placeholder(page).click();
  await page.keyboard.type("2 cups basil\nÑora pepper, 1½ crème\n", { delay: HUMAN });
  await page.keyboard.type("30 g pine nuts", { delay: HUMAN });
  const row = await storedUntil(page, id, (r) => r.ingredients.length === 3 && r.title === "Pesto alla genovese");
  expect(row.ingredients).toEqual(["2 cups basil", "Ñora pepper, 1½ crème", "30 g pine nuts"]);
}, SLOW);

test("text typed at the end of a listed line is added to that line, not to the last one", async () => {
  const { page, id } = await openWithRecipe(WIDE, { titlePrefix: "Rice", lines: 0 });
  await placeholder(page).click();
  await page.waitForFunction(() => document.activeElement?.closest(".ingredients-editor") != null);
  await page.keyboard.type("1 cup rice\n2 cups water\nsalt", { delay: 20 });
  await storedUntil(page, id, (r) => r.ingredients.length === 3);
  await title(page).click();
  const line = page.locator("[data-slot=recipe-editor] li span", { hasText: "1 cup rice" });
  await line.waitFor();
  const box = (await line.boundingBox())!;
  await page.mouse.click(box.x + box.width - 1, box.y + box.height / 2);
  await page.keyboard.type(", rinsed twice", { delay: HUMAN });
  const row = await storedUntil(page, id, (r) => r.ingredients.some((l) => l.includes("rinsed")));
  expect(row.ingredients.toSorted()).toEqual(["1 cup rice, rinsed twice", "2 cups water", "salt"]);
}, SLOW);

test("after a tag is added with Enter, a click on the ingredient list opens it and every key reaches it", async () => {
  const { page, id } = await openWithRecipe(WIDE, { titlePrefix: "Soup", lines: 0 });
  await page.getByRole("button", { name: "Source & Tags", exact: true }).click();
  await page.getByRole("button", { name: "Add", exact: true }).click();
  await page.getByPlaceholder("Type tag...").waitFor();
  await page.keyboard.type("Winter", { delay: HUMAN });
  await page.keyboard.press("Enter");
  await storedUntil(page, id, (r) => r.tags.includes("Winter"));
  await placeholder(page).click();
  await page.keyboard.type("2 leeks", { delay: HUMAN });
  const row = await storedUntil(page, id, (r) => r.ingredients.length > 0);
  expect(row.ingredients).toEqual(["2 leeks"]);
  expect(row.tags).toEqual(["Winter"]);
  await checkpointBothSizes(page, "recipe-sheet-typing-after-tag");
}, SLOW);

const question = (page: Page) => page.getByRole("alertdialog", { name: "Discard the text that is too long?" });
/**
 * Discarding leaves the stored title as it was: the old one, or, where a pause while typing on a
 * loaded machine let the delayed write run, a part of what was typed — never the text too long.
 */
function expectKeptTitle(before: string | null, after: string | null, old: string, typed: string) {
  expect(after).toBe(before);
  expect(after === old || (after !== null && after.length > 0 && typed.startsWith(after))).toBe(true);
}

const sheetOpen = (page: Page) => page.evaluate(() => location.search.includes("recipeId"));

test("closing over a title too long asks first, says why, and keeps it when the person stays", async () => {
  const { page, id } = await openWithRecipe(WIDE, { titlePrefix: "Tarte", lines: 0 });
  await title(page).click();
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("Tarte Tatin ", { delay: HUMAN });
  // The rest arrives as a paste would.
  await page.keyboard.insertText("à la crème ".repeat(90));
  await page.getByText("A title can be at most 1000 characters.").waitFor();
  await page.keyboard.press("Escape");
  await question(page).waitFor();
  expect(await question(page).innerText()).toContain("A title can be at most 1000 characters.");
  // The question at the phone's size is kept by the test made at that size.
  await checkpoint(page, "recipe-sheet-discard-question-1280");
  await page.getByRole("button", { name: "Cancel" }).click();
  await page.waitForTimeout(400);
  expect(await sheetOpen(page)).toBe(true);
  expect((await title(page).inputValue()).length).toBe(1002);
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Recipe Title");
  // The overlay asks too; discarding closes and the stored title is the old one.
  await page.mouse.click(20, 400);
  await question(page).waitFor();
  const before = (await stored(page, id)).title;
  await page.getByRole("button", { name: "Discard" }).click();
  await page.waitForFunction(() => !location.search.includes("recipeId"));
  expectKeptTitle(before, (await stored(page, id)).title, "Tarte 0", "Tarte Tatin ");
}, SLOW);

test("Escape pressed just after Cancel reaches the sheet, which asks again while the title is still too long", async () => {
  const { page, id } = await openWithRecipe(WIDE, { titlePrefix: "Clafoutis", lines: 0 });
  await title(page).click();
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("Clafoutis aux cerises ", { delay: HUMAN });
  await page.keyboard.insertText("ñ".repeat(990));
  await page.getByText("A title can be at most 1000 characters.").waitFor();
  await page.keyboard.press("Escape");
  await question(page).waitFor();
  for (let round = 0; round < 2; round++) {
    await page.getByRole("button", { name: "Cancel" }).click();
    // A person's next key comes well inside the question's fade.
    await page.waitForTimeout(100);
    await page.keyboard.press("Escape");
    await question(page).waitFor({ timeout: 2000 });
    expect(await sheetOpen(page)).toBe(true);
  }
  // The second answer is heard too: Discard closes over the old title.
  const before = (await stored(page, id)).title;
  await page.getByRole("button", { name: "Discard" }).click();
  await page.waitForFunction(() => !location.search.includes("recipeId"));
  expectKeptTitle(before, (await stored(page, id)).title, "Clafoutis 0", "Clafoutis aux cerises ");
}, SLOW);

test("a line too long leaves the lines that fit stored, and closing over it asks", async () => {
  const { page, id } = await openWithRecipe(NARROW, { titlePrefix: "Curry", lines: 0 });
  await placeholder(page).click();
  await page.keyboard.type("2 onions\n", { delay: HUMAN });
  await page.keyboard.insertText("garam masala ".repeat(80));
  await page.keyboard.type("\n1 tbsp ghee", { delay: HUMAN });
  await page.getByText("Each ingredient line can be at most 1000 characters.").waitFor();
  // Closed at once, before any delayed write: the lines that fit are written on the way.
  await page.keyboard.press("Escape");
  await question(page).waitFor();
  const row = await storedUntil(page, id, (r) => r.ingredients.length === 2);
  expect(row.ingredients).toEqual(["2 onions", "1 tbsp ghee"]);
  await checkpoint(page, "recipe-sheet-discard-question-390");
  await page.getByRole("button", { name: "Cancel" }).click();
  await question(page).waitFor({ state: "detached" });
  expect(await page.locator(".ingredients-editor").innerText()).toContain("garam masala garam");
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Discard" }).click();
  await page.waitForFunction(() => !location.search.includes("recipeId"));
  expect((await stored(page, id)).ingredients).toEqual(["2 onions", "1 tbsp ghee"]);
}, SLOW);

test("a tag too long is refused with its message and marked, and adds nothing", async () => {
  const { page, id } = await openWithRecipe(WIDE, { titlePrefix: "Stew", lines: 0 });
  await page.getByRole("button", { name: "Source & Tags", exact: true }).click();
  await page.getByRole("button", { name: "Add", exact: true }).click();
  const input = page.getByPlaceholder("Type tag...");
  await input.waitFor();
  await page.keyboard.type("Hiver ", { delay: HUMAN });
  await page.keyboard.insertText("é".repeat(1000));
  await page.getByText("A tag can be at most 1000 characters.").waitFor();
  expect(await input.getAttribute("aria-invalid")).toBe("true");
  await page.keyboard.press("Enter");
  await page.waitForTimeout(500);
  expect((await stored(page, id)).tags).toEqual([]);
  expect((await input.inputValue()).length).toBe(1006);
  // Shortened to fit, it is added.
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("Hiver", { delay: HUMAN });
  expect(await input.getAttribute("aria-invalid")).toBeNull();
  await page.keyboard.press("Enter");
  await storedUntil(page, id, (r) => r.tags.includes("Hiver"));
}, SLOW);

test("reloading over a title too long asks the browser's question", async () => {
  const { page } = await openWithRecipe(WIDE, { titlePrefix: "Pie", lines: 0 });
  await title(page).click();
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("Pie ", { delay: HUMAN });
  await page.keyboard.insertText("x".repeat(1000));
  await page.getByText("A title can be at most 1000 characters.").waitFor();
  const asked = new Promise<string>((resolve) => page.once("dialog", (dialog) => {
    resolve(dialog.type());
    void dialog.dismiss();
  }));
  void page.reload().catch(() => undefined);
  expect(await asked).toBe("beforeunload");
  expect((await title(page).inputValue()).length).toBe(1004);
}, SLOW);

test("servings of -4 and a cook time of 1e308 hours are refused with the field's message and not stored", async () => {
  const { page, id } = await openWithRecipe(WIDE, { titlePrefix: "Ragù", lines: 0 });
  await page.getByRole("button", { name: "Prep & Cook Times", exact: true }).click();
  await page.getByLabel("Servings").click();
  await page.keyboard.type("-4", { delay: HUMAN });
  await page.getByLabel("Cook Time").click();
  await page.keyboard.type("1e308 hours", { delay: HUMAN });
  await page.getByLabel("Prep Time").click();
  await page.keyboard.type("20 mins", { delay: HUMAN });
  await page.getByText("Servings must be a number from 1 to 9999, such as 4.").waitFor();
  await page.getByText("Cook Time must be a time such as 30 mins.").waitFor();
  expect(await page.getByLabel("Servings").getAttribute("aria-invalid")).toBe("true");
  const row = await storedUntil(page, id, (r) => r.prepTime === "20 mins");
  await page.waitForTimeout(1200);
  expect([row.servings, (await stored(page, id)).cookTime]).toEqual([null, null]);
  // Put right, it is stored.
  await page.getByLabel("Servings").click();
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("4", { delay: HUMAN });
  await storedUntil(page, id, (r) => r.servings === "4");
  expect(await page.getByLabel("Servings").getAttribute("aria-invalid")).toBeNull();
  await checkpointBothSizes(page, "recipe-sheet-times-refused");
}, SLOW);
