// A window dragged across the phone width lays the same screen out anew: text
// not yet stored, the field being typed in and an open question stay.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpointBothSizes, sharedChromium } from "./harness.ts";

type SeedWindow = { __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> } };

const chromium = sharedChromium();
const HUMAN = 60;
const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };

const focusedLabel = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.id ?? null);
const title = (page: Page) => page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']");
const question = (page: Page) => page.getByRole("alertdialog", { name: "Discard the text that is too long?" });

test("the recipe sheet's title being typed, its caret field and the closing question survive widths across 768 px", async () => {
  const browser = await chromium.launch({ viewport: WIDE });
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => (window as unknown as Partial<SeedWindow>).__sorbelTest?.seedRecipes !== undefined);
  const [id] = await page.evaluate(() => (window as unknown as SeedWindow).__sorbelTest.seedRecipes(1, { titlePrefix: "Gâteau", lines: 0 }));
  await page.goto(new URL(`/recipes?recipeId=${id!}`, baseUrl()).href);
  await title(page).click();
  await page.keyboard.press("End");
  await page.keyboard.type(" basque à la crème", { delay: HUMAN });
  // Mid-word, before the title is written: the window narrows to a phone's.
  await page.setViewportSize({ width: 700, height: 800 });
  await page.locator("[data-slot=recipe-editor][data-layout=mobile]").waitFor();
  expect(await title(page).inputValue()).toBe("Gâteau 0 basque à la crème");
  expect(await focusedLabel(page)).toBe("Recipe Title");
  await page.keyboard.type(" d'Itxassou", { delay: HUMAN });
  expect(await title(page).inputValue()).toBe("Gâteau 0 basque à la crème d'Itxassou");

  // Too long for the store: only the screen holds it, and the question asks about it.
  await page.keyboard.insertText(" cerise".repeat(150));
  await page.getByText("A title can be at most 1000 characters.").waitFor();
  await page.keyboard.press("Escape");
  await question(page).waitFor();
  for (const size of [WIDE, NARROW, { width: 800, height: 800 }]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(200);
    expect(await question(page).isVisible()).toBe(true);
  }
  await page.setViewportSize(WIDE);
  await checkpointBothSizes(page, "resize-keeps-discard-question");
  await page.getByRole("button", { name: "Cancel" }).click();
  await question(page).waitFor({ state: "detached" });
  expect((await title(page).inputValue()).length).toBe(37 + 7 * 150);
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Recipe Title");
}, 120_000);

test("the relay address being typed in Settings stays, and keeps the caret, across 768 px both ways", async () => {
  const browser = await chromium.launch({ viewport: NARROW });
  const page = await browser.open("/settings");
  const field = page.getByLabel("Relay URL");
  await field.click();
  await page.keyboard.type("wss://relais.exemple.fr", { delay: HUMAN });
  await page.setViewportSize(WIDE);
  await page.locator("[data-layout=wide]").waitFor();
  await page.keyboard.type(":8787/sync", { delay: HUMAN });
  await page.setViewportSize({ width: 767, height: 844 });
  await page.locator("[data-layout=narrow]").waitFor();
  await page.keyboard.type("?v=ü", { delay: HUMAN });
  expect(await field.inputValue()).toBe("wss://relais.exemple.fr:8787/sync?v=ü");
  expect(await field.evaluate((input) => input === document.activeElement)).toBe(true);
  await page.setViewportSize(WIDE);
  await checkpointBothSizes(page, "resize-keeps-relay-address");
  expect(await field.inputValue()).toBe("wss://relais.exemple.fr:8787/sync?v=ü");
  expect(await page.evaluate(() => localStorage.getItem("sorbel-relay-url"))).toBeNull();
}, 120_000);
