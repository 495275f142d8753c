import { expect, test } from "vitest";
import { openGallery, settle } from "./gallery.ts";

test("Ctrl+B toggles the sidebar, also from a text field; Ctrl+Shift+B does not", async () => {
  const page = await openGallery();
  const sidebar = page.locator("[data-slot=sidebar]");
  const container = page.locator("[data-slot=sidebar-container]");
  expect(await sidebar.getAttribute("data-state")).toBe("expanded");

  await page.keyboard.press("Control+b");
  expect(await sidebar.getAttribute("data-state")).toBe("collapsed");
  await settle(page);
  // Slid off the canvas by its own width, and the gap gave its room back.
  expect((await container.boundingBox())?.x).toBe(-256);
  expect((await page.locator("[data-slot=sidebar-gap]").boundingBox())?.width).toBe(0);

  await page.locator("#title-field").focus();
  await page.keyboard.press("Control+b");
  expect(await sidebar.getAttribute("data-state")).toBe("expanded");

  await page.keyboard.press("Control+Shift+B");
  expect(await sidebar.getAttribute("data-state")).toBe("expanded");
  await settle(page);
  expect((await container.boundingBox())?.x).toBe(0);
  expect(await page.getByTestId("sidebar-state").textContent()).toBe("expanded");
});

test.each([
  { trigger: "Open dialog", closeButtons: 1 },
  { trigger: "Open dialog without close button", closeButtons: 0 },
  { trigger: "Delete recipe", closeButtons: 0 },
])("$trigger shows $closeButtons close button(s)", async ({ trigger, closeButtons }) => {
  const page = await openGallery();
  await page.getByRole("button", { name: trigger, exact: true }).click();
  const dialog = page.locator("[role=dialog], [role=alertdialog]");
  await dialog.waitFor();
  expect(await dialog.locator("[data-slot=dialog-close]").count()).toBe(closeButtons);
  expect(await dialog.getByRole("button", { name: "Close" }).count()).toBe(closeButtons);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
});

test.each([
  { where: "in a browser", host: undefined, top: 16 },
  { where: "inside the desktop host", host: "desktop" as const, top: 16 + 38 },
])("the sheet's close button sits $top px from the top $where", async ({ host, top }) => {
  const page = await openGallery({ host });
  await page.getByRole("button", { name: "Open right sheet" }).click();
  const sheet = page.locator("[data-slot=sheet-content]");
  await sheet.waitFor();
  await settle(page);
  const close = await sheet.locator("[data-slot=sheet-close-button]").boundingBox();
  expect(close?.y).toBe(top);
  expect(close?.x).toBe(1280 - 16 - 16);
  // Three quarters of the window, capped at 24rem from 640 px.
  expect((await sheet.boundingBox())?.width).toBe(384);
});

test("the command list filters its items fuzzily and says when nothing matches", async () => {
  const page = await openGallery();
  const input = page.getByPlaceholder("Search pantry...");
  const items = () => page.locator("[data-slot=command-item]").allTextContents();
  await input.fill("btrmk");
  await expect.poll(items).toEqual(["Buttermilk"]);
  await input.fill("zzz");
  await expect.poll(items).toEqual([]);
  expect(await page.getByText("No ingredient found.").isVisible()).toBe(true);
});

test("a slider given neither value nor defaultValue has two thumbs, at min and max", async () => {
  const page = await openGallery();
  const thumbs = page.locator("#range-slider [role=slider]");
  expect(await thumbs.evaluateAll((els) => els.map((el) => el.getAttribute("aria-valuenow")))).toEqual(["0", "100"]);
  expect(await page.locator("#servings-slider [role=slider]").count()).toBe(1);
});

test("a select opens 4 px below its trigger, at least as wide, and shows the chosen value", async () => {
  const page = await openGallery();
  const trigger = page.locator("[data-slot=select-trigger]");
  await trigger.click();
  const content = page.locator("[data-slot=select-content]");
  await content.waitFor();
  await settle(page);
  const t = (await trigger.boundingBox())!;
  const c = (await content.boundingBox())!;
  expect(Math.round(c.y - (t.y + t.height))).toBe(4);
  expect(c.width).toBeGreaterThanOrEqual(t.width);
  await page.getByRole("option", { name: "Dessert" }).click();
  await expect.poll(() => trigger.textContent()).toBe("Dessert");
});
