// A new recipe's ingredient lines, typed in the sheet and stored in one batch,
// read back in the order typed: in the sheet after closing and reopening it,
// after a reload, in cooking mode's ingredient panel and in "Copy as Text";
// an edited middle line keeps its place, a line typed at the top goes first. Tags added twice in two spellings
// (as two devices apart would) show once and go together.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpoint, checkpointBothSizes, launch } from "./harness.ts";
import { stored, storedUntil } from "./stored-recipe.ts";

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const SLOW = 150_000;

type TestWindow = {
  __sorbelTest: { writeRows(rows: readonly { op: "insert" | "update"; table: string; row: Record<string, unknown> }[]): Promise<string[]> };
  __sorbelProbe: unknown;
};

// Neither alphabetical nor by length: no order the database could fall back on.
const typed = ["2 1/2 cups flour", "1/2 cup cold butter", "3 tbsp ice water", "1 tsp salt", "2 œufs battus"];

const editor = (page: Page) => page.locator("[data-slot=recipe-editor]");
/** The lines the sheet shows outside editing. */
const shownLines = (page: Page) => editor(page).locator("ul li span:last-child").allInnerTexts();

async function openSheet(page: Page, id: string): Promise<void> {
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await editor(page).locator("textarea[aria-label='Recipe Title']").waitFor();
}

async function closeSheet(page: Page): Promise<void> {
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !location.search.includes("recipeId"));
  await expect.poll(() => editor(page).count()).toBe(0);
}

test("five lines typed into a new recipe keep their order in the sheet, cooking mode and the copied text", async () => {
  const browser = await launch({ viewport: WIDE });
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(baseUrl()).origin });
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => (window as unknown as Partial<TestWindow>).__sorbelProbe !== undefined);
  await page.locator('[data-slot="sidebar"]').getByRole("button", { name: "Add Recipe" }).click();
  await expect.poll(() => new URL(page.url()).searchParams.get("recipeId")).not.toBeNull();
  const id = new URL(page.url()).searchParams.get("recipeId")!;
  await editor(page).getByText("Tap to add ingredients...").click();
  await page.waitForFunction(() => document.activeElement?.closest(".ingredients-editor") != null);
  await page.keyboard.type(typed.join("\n"));
  await editor(page).locator("textarea[aria-label='Recipe Title']").click();
  expect((await storedUntil(page, id, (r) => r.ingredients.length === typed.length)).ingredients).toEqual(typed);

  await closeSheet(page);
  await openSheet(page, id);
  expect(await shownLines(page)).toEqual(typed);
  await checkpointBothSizes(page, "recipe-line-order-sheet");
  await page.reload();
  await editor(page).locator("textarea[aria-label='Recipe Title']").waitFor();
  expect(await shownLines(page)).toEqual(typed);

  await page.getByRole("button", { name: "Cook", exact: true }).click();
  const cooking = page.locator("[data-cooking-mode]");
  await cooking.waitFor();
  await cooking.getByRole("button", { name: "Ingredients", exact: true }).click();
  const panel = cooking.locator("[data-slot=cooking-panel]");
  await panel.getByText("0/5 done").waitFor();
  expect(await panel.locator("[data-slot=cooking-checklist] button span:last-child").allInnerTexts()).toEqual(typed);
  await checkpointBothSizes(page, "recipe-line-order-cooking");
  // Escape leaves cooking mode for the sheet.
  await page.keyboard.press("Escape");
  await cooking.waitFor({ state: "detached" });

  await page.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Copy as Text" }).click();
  await page.getByText("Recipe copied to clipboard").waitFor();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toContain(`Ingredients:\n${typed.map((line) => `- ${line}`).join("\n")}\n`);
}, SLOW);

test("an edited middle line keeps its place and a line typed at the top goes first; a tag stored twice in two spellings is one chip, and removing it removes both", async () => {
  const browser = await launch({ viewport: WIDE });
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => (window as unknown as Partial<TestWindow>).__sorbelTest?.writeRows !== undefined);
  const id = await page.evaluate(async (lines) => {
    const { writeRows } = (window as unknown as TestWindow).__sorbelTest;
    const [recipeId] = await writeRows([{ op: "insert", table: "recipes", row: { title: "Shortcrust", method: "", rating: 0 } }]);
    // One batch each, as an import writes lines and as a sync brings both devices' tags.
    await writeRows(lines.map((item) => ({ op: "insert", table: "ingredients", row: { recipeId, item } })));
    await writeRows(["shared", "Shared", "quick"].map((tag) => ({ op: "insert", table: "recipeTags", row: { recipeId, tag } })));
    return recipeId!;
  }, typed);
  await openSheet(page, id);
  expect(await shownLines(page)).toEqual(typed);

  await editor(page).getByText("3 tbsp ice water").click();
  await page.waitForFunction(() => document.activeElement?.closest(".ingredients-editor") != null);
  await page.keyboard.press("ControlOrMeta+a");
  const edited = typed.with(2, "4 tbsp ice water, more if needed");
  await page.keyboard.type(edited.join("\n"));
  await editor(page).locator("textarea[aria-label='Recipe Title']").click();
  await storedUntil(page, id, (r) => r.ingredients.includes(edited[2]!));
  expect((await stored(page, id)).ingredients).toEqual(edited);
  expect(await shownLines(page)).toEqual(edited);
  // A line typed at the top of those older lines goes first, in the sheet and in storage, and stays first after a reload.
  await editor(page).getByText("1 tsp salt").click();
  await page.waitForFunction(() => document.activeElement?.closest(".ingredients-editor") != null);
  await page.keyboard.press("ControlOrMeta+a");
  const topped = ["Pâte brisée, for one 23 cm tin", ...edited];
  await page.keyboard.type(topped.join("\n"));
  await editor(page).locator("textarea[aria-label='Recipe Title']").click();
  expect((await storedUntil(page, id, (r) => r.ingredients.length === topped.length)).ingredients).toEqual(topped);
  await page.reload();
  await editor(page).locator("textarea[aria-label='Recipe Title']").waitFor();
  expect(await shownLines(page)).toEqual(topped);

  const removeButtons = editor(page).getByRole("button", { name: /^Remove tag / });
  // The sheet lays itself out anew at each size, with its sections closed again.
  const showTags = async () => {
    const trigger = page.getByRole("button", { name: "Source & Tags", exact: true });
    if ((await trigger.getAttribute("aria-expanded")) !== "true") await trigger.click();
    await removeButtons.first().waitFor();
  };
  await showTags();
  expect(await removeButtons.evaluateAll((all) => all.map((b) => b.getAttribute("aria-label")))).toEqual(["Remove tag shared", "Remove tag quick"]);
  await checkpoint(page, "recipe-line-order-tags-1280");
  await page.setViewportSize(NARROW);
  await showTags();
  await checkpoint(page, "recipe-line-order-tags-390");
  await page.setViewportSize(WIDE);
  await showTags();
  await page.getByRole("button", { name: "Remove tag shared" }).click();
  expect((await storedUntil(page, id, (r) => r.tags.length === 1)).tags).toEqual(["quick"]);
  await expect.poll(() => removeButtons.count()).toBe(1);
}, SLOW);
