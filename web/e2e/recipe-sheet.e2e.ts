// The recipe sheet on the real store in the private file system, opened the way
// the application opens it (/recipes?recipeId=…): what opening stores (nothing),
// what each field stores and when, typing that survives closing and reloading,
// lines too long to store, tags, the toolbar, copying, cooking state and delete.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { installFakeHost } from "./fake-host.ts";
import { baseUrl, checkpoint, launch, type Browser } from "./harness.ts";
import type { StoredRecipe } from "../test-pages/recipe-probe.ts";
import { stored, storedUntil } from "./stored-recipe.ts";

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };
const HOUR = 3_600_000;
// Tests that wait out several delayed writes on a busy machine.
const SLOW = 150_000;

type TestPage = {
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
  __sorbelProbe: {
    storedRecipe(id: string): Promise<StoredRecipe | null>;
    writeRecipe(id: string, patch: Record<string, string | number | null>): Promise<void>;
  };
};

/** Seeds recipes through the application's own page and gives their ids. */
async function seed(page: Page, count: number, options: Record<string, unknown>, patch: Record<string, string | number | null> = {}) {
  await page.waitForFunction(() => (window as unknown as Partial<TestPage>).__sorbelProbe !== undefined);
  return page.evaluate(
    async ([n, o, p]) => {
      const w = window as unknown as TestPage;
      const ids = await w.__sorbelTest.seedRecipes(n, o);
      if (Object.keys(p).length > 0) await w.__sorbelProbe.writeRecipe(ids[0]!, p);
      return ids;
    },
    [count, options, patch] as const,
  );
}


async function openApp(viewport = WIDE): Promise<{ browser: Browser; page: Page }> {
  const browser = await launch({ viewport });
  const page = await browser.open("/recipes");
  return { browser, page };
}

/** Opens the sheet by the address and waits for the editor's title. */
async function openSheet(page: Page, id: string): Promise<void> {
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  await page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']").waitFor();
}

const title = (page: Page) => page.locator("textarea[aria-label='Recipe Title']");
const section = (page: Page, name: string) => page.getByRole("button", { name, exact: true });

test("opening writes nothing and a stored picture handler in the method never runs", async () => {
  const { page } = await openApp();
  const method = `<p>Stir<img src="x" onerror="window.__methodHit = 1"></p><p>Serve</p>`;
  const [id] = await seed(page, 1, { titlePrefix: "Soup", lines: 2 }, { method, description: "Warm", url: "https://www.example.com/soup" });
  const before = await stored(page, id!);
  await openSheet(page, id!);
  expect(await title(page).inputValue()).toBe("Soup 0");
  await page.getByText("Serve").waitFor();
  await page.waitForTimeout(1500);
  const after = await stored(page, id!);
  expect(after.updatedAt).toBe(before.updatedAt);
  expect(after.method).toBe(method);
  expect(await page.evaluate(() => (window as unknown as { __methodHit?: number }).__methodHit)).toBeUndefined();
  await section(page, "Prep & Cook Times").click();
  await section(page, "Source & Tags").click();
  await page.getByText("www.example.com").waitFor();
  await checkpoint(page, "recipe-sheet-1280");
}, SLOW);

test("fields store what is typed, each its own column, within a second of each other", async () => {
  const { page } = await openApp();
  const [id] = await seed(page, 1, { titlePrefix: "Soup" }, { description: "Warm", url: "https://www.example.com/soup" });
  await openSheet(page, id!);
  await section(page, "Prep & Cook Times").click();
  await section(page, "Source & Tags").click();

  // Two fields within a second both store; an emptied description is null.
  await page.getByLabel("Servings").fill("4");
  await page.getByLabel("Prep Time").fill("15 mins");
  await page.getByLabel("Description").fill("");
  let row = await storedUntil(page, id!, (r) => r.servings === "4" && r.prepTime === "15 mins" && r.description === null);
  expect(row.cookTime).toBeNull();
  // An emptied title is refused by the store and kept on screen.
  await title(page).fill("");
  await page.getByLabel("Servings").fill("");
  row = await storedUntil(page, id!, (r) => r.servings === "");
  expect(row.title).toBe("Soup 0");
  expect(await title(page).inputValue()).toBe("");

  // The source address: editing, then emptied, stores the empty text.
  await page.getByRole("button", { name: "Edit source URL" }).click();
  await page.getByLabel("Source URL").fill("");
  await storedUntil(page, id!, (r) => r.url === "");
}, SLOW);

test("closing within a second of typing stores the title, and the address loses the recipe", async () => {
  const { page } = await openApp();
  const [id] = await seed(page, 1, { titlePrefix: "Pie" });
  await openSheet(page, id!);
  await title(page).fill("Apple pie");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !location.search.includes("recipeId"));
  await expect.poll(() => page.locator("[data-slot=recipe-editor]").count()).toBe(0);
  // The flushed write is already on its way: no second needed.
  await storedUntil(page, id!, (r) => r.title === "Apple pie", 3000);
}, SLOW);

test("a reload 200 ms after typing keeps the title", async () => {
  const { page } = await openApp();
  const [id] = await seed(page, 1, { titlePrefix: "Bread" });
  await openSheet(page, id!);
  await title(page).fill("Rye bread");
  await page.waitForTimeout(200);
  await page.reload();
  await page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']").waitFor();
  expect(await title(page).inputValue()).toBe("Rye bread");
}, SLOW);

test.each([
  ["in a browser", "/"],
  ["under hash routes, as the host starts", "/#/"],
])("a start at the root %s with a kept edit reopens the saved sheet with the kept text", async (_case, start) => {
  const { browser, page } = await openApp();
  const [id] = await seed(page, 1, { titlePrefix: "Stew" });
  if (start.includes("#")) await installFakeHost(browser.context, new URL(baseUrl()).origin);
  // As the last page left it: the sheet open, a title typed whose write the store may never have committed.
  await page.evaluate((recipeId) => {
    localStorage.setItem("sorbel-nav-state", JSON.stringify({ path: `/recipes?recipeId=${recipeId}`, timestamp: Date.now() - 60_000 }));
    localStorage.setItem("sorbel-unsaved-edits", JSON.stringify([{ token: "t-1", recipeId, patch: { title: "Lamb stew" } }]));
  }, id!);
  await page.goto(new URL(start, baseUrl()).href);
  await page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']").waitFor({ timeout: 20_000 });
  expect(await title(page).inputValue()).toBe("Lamb stew");
  expect(await page.evaluate(() => `${location.pathname}${location.search}${location.hash}`)).toBe(
    start.includes("#") ? `/#/recipes?recipeId=${id}` : `/recipes?recipeId=${id}`,
  );
  await storedUntil(page, id!, (r) => r.title === "Lamb stew");
}, SLOW);

test("a title over 1000 characters is marked with the limit and stores nothing, not even for the next start; shortened, it is stored", async () => {
  const { page } = await openApp();
  const [id] = await seed(page, 1, { titlePrefix: "Tart" });
  await openSheet(page, id!);
  const long = "Lemon tart ".repeat(91);
  expect(long).toHaveLength(1001);
  await title(page).fill(long);
  await page.locator("textarea[aria-label='Recipe Title'][aria-invalid=true]").waitFor();
  await page.getByText("A title can be at most 1000 characters.").waitFor();
  await checkpoint(page, "recipe-sheet-title-too-long-1280");
  await page.waitForTimeout(1500);
  expect((await stored(page, id!)).title).toBe("Tart 0");
  // Leaving with it asks first; left anyway, it keeps nothing that the next start would try to restore.
  page.once("dialog", (dialog) => void dialog.accept());
  await page.reload();
  await page.locator("[data-slot=recipe-editor] textarea[aria-label='Recipe Title']").waitFor();
  expect(await title(page).inputValue()).toBe("Tart 0");
  expect(await page.evaluate(() => localStorage.getItem("sorbel-unsaved-edits"))).toBeNull();

  await title(page).fill(long.slice(0, 1000));
  await storedUntil(page, id!, (r) => r.title === long.slice(0, 1000));
  expect(await title(page).getAttribute("aria-invalid")).toBeNull();
  expect(await page.getByRole("alert").count()).toBe(0);
  await title(page).fill("");
  await page.getByText("A recipe needs a title.").waitFor();
  await page.waitForTimeout(1500);
  expect((await stored(page, id!)).title).toBe(long.slice(0, 1000));
}, SLOW);

test("ingredient lines: markup kept as typed, repeats and blanks dropped, a line too long keeps the old lines", async () => {
  const { page } = await openApp(NARROW);
  const [id] = await seed(page, 1, { titlePrefix: "Cake", lines: 2 });
  await openSheet(page, id!);
  await page.getByText("line 1 of Cake 0").click();
  const editor = page.locator(".ingredients-editor [contenteditable]");
  await editor.waitFor();
  // Select-all needs the editor itself: wait until it has the focus.
  await page.waitForFunction(() => document.activeElement?.closest(".ingredients-editor") != null);
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("1 cup <sugar> & salt\n2 eggs\n2 eggs\n   \nflour");
  await checkpoint(page, "recipe-sheet-ingredients-390");
  let row = await storedUntil(page, id!, (r) => r.ingredients.includes("flour"));
  expect(row.ingredients).toEqual(["1 cup <sugar> & salt", "2 eggs", "flour"]);

  await page.keyboard.press("Enter");
  await page.keyboard.insertText("x".repeat(1001));
  const box = page.locator(".ingredients-editor");
  await page.locator(".ingredients-editor[aria-invalid=true]").waitFor();
  await page.getByText("Each ingredient line can be at most 1000 characters.").waitFor();
  await page.waitForTimeout(1500);
  row = await stored(page, id!);
  expect(row.ingredients).toEqual(["1 cup <sugar> & salt", "2 eggs", "flour"]);
  // Leaving the editor keeps the text in front of the user.
  await title(page).click();
  expect(await box.innerText()).toContain("x".repeat(1001));

  // Shortened, everything is stored; the list shows the lines as typed.
  await editor.click();
  await page.keyboard.press("ControlOrMeta+End");
  await page.keyboard.press("Backspace");
  await storedUntil(page, id!, (r) => r.ingredients.length === 4);
  expect(await box.getAttribute("aria-invalid")).toBeNull();
  await title(page).click();
  await page.getByText("1 cup <sugar> & salt").waitFor();
}, SLOW);

test("tags: added by Enter and comma, suggested from other recipes, case-insensitive repeats ignored, Escape closes only the panel", async () => {
  const { page } = await openApp();
  const [id] = await seed(page, 3, { titlePrefix: "Dish", tags: 2 });
  await openSheet(page, id!);
  await section(page, "Source & Tags").click();
  // Removed here, "tag 1" is still another recipe's and comes back as a suggestion.
  await page.getByRole("button", { name: "Remove tag tag 1" }).click();
  await storedUntil(page, id!, (r) => !r.tags.includes("tag 1"));
  await page.getByRole("button", { name: "Add", exact: true }).click();
  const input = page.getByPlaceholder("Type tag...");
  await input.waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute("placeholder") === "Type tag...");
  const suggestions = page.locator("[data-slot=tag-suggestions] button");
  expect(await suggestions.allInnerTexts()).toEqual(["tag 1"]);
  await suggestions.first().click();
  await input.fill("Quick");
  await input.press("Enter");
  expect(await input.inputValue()).toBe("");
  await input.pressSequentially("soup,");
  await storedUntil(page, id!, (r) => r.tags.includes("soup"));
  expect(await input.inputValue()).toBe("");
  await input.fill("QUICK");
  expect(await page.getByRole("button", { name: "Add", exact: true }).isDisabled()).toBe(true);
  await input.press("Enter");
  await page.waitForTimeout(300);
  const row = await stored(page, id!);
  expect(row.tags).toEqual(["tag 2", "tag 1", "Quick", "soup"]);
  await input.press("Escape");
  expect(await input.count()).toBe(0);
  expect(await page.locator("[data-slot=recipe-editor]").count()).toBe(1);
}, SLOW);

test("toolbar: pressed states follow the cursor, the block menu names the block, actions give the focus back", async () => {
  const { page } = await openApp();
  const [id] = await seed(page, 1, { titlePrefix: "Tart" }, { method: "<p>Roll</p><h2>Bake</h2>" });
  await openSheet(page, id!);
  const method = page.locator(".method-editor [contenteditable]");
  const bold = page.getByRole("button", { name: "Toggle bold" });
  const blockButton = page.locator("[data-slot=method-toolbar] button").first();
  await page.getByText("Bake").click();
  expect((await blockButton.innerText()).trim()).toBe("Heading 2");
  await page.getByText("Roll").click();
  await page.keyboard.press("End");
  expect((await blockButton.innerText()).trim()).toBe("Paragraph");
  expect(await bold.getAttribute("aria-pressed")).toBe("false");
  await bold.click();
  expect(await bold.getAttribute("aria-pressed")).toBe("true");
  expect(await method.evaluate((el) => el.contains(document.activeElement) || el === document.activeElement)).toBe(true);
  await page.keyboard.type(" thin");
  await page.getByRole("button", { name: "Toggle bullet list" }).click();
  expect(await page.getByRole("button", { name: "Toggle bullet list" }).getAttribute("aria-pressed")).toBe("true");
  await blockButton.click();
  await page.getByRole("menuitem", { name: "Heading 1" }).click();
  expect((await blockButton.innerText()).trim()).toBe("Heading 1");
  expect(await method.evaluate((el) => el.contains(document.activeElement) || el === document.activeElement)).toBe(true);
  await page.getByRole("button", { name: "Toggle blockquote" }).waitFor({ state: "visible", timeout: 5000 });
  const row = await storedUntil(page, id!, (r) => r.method?.includes("thin") === true);
  expect(row.method).toContain("<strong> thin</strong>");
  await page.setViewportSize(NARROW);
  await page.getByRole("button", { name: "Toggle blockquote" }).waitFor({ state: "hidden", timeout: 5000 });
  expect(await page.getByRole("button", { name: "Insert horizontal rule" }).isVisible()).toBe(false);
}, SLOW);

test("copy as text: the clipboard gets the text and a notice shows; a refused clipboard shows none", async () => {
  const { browser, page } = await openApp();
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(baseUrl()).origin });
  const [id] = await seed(page, 1, { titlePrefix: "Salad", lines: 1 }, { method: "<p>Toss <b>well</b></p>" });
  await openSheet(page, id!);
  await page.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Copy as Text" }).click();
  await page.getByText("Recipe copied to clipboard").waitFor();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
    "Salad 0\n\nIngredients:\n- line 1 of Salad 0\n\nMethod:\nToss well",
  );

  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException("refused", "NotAllowedError"));
  });
  await page.waitForTimeout(4500);
  await page.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Copy as Text" }).click();
  await page.waitForTimeout(500);
  expect(await page.getByText("Recipe copied to clipboard").count()).toBe(0);
}, SLOW);

test("cooking state: 3 hours old opens cooking mode, Escape leaves only it; 5 hours old opens the editor", async () => {
  const { page } = await openApp(NARROW);
  const [fresh, old] = await seed(page, 2, { titlePrefix: "Stew" });
  const now = Date.now();
  await page.evaluate(([r, t]) => localStorage.setItem("sorbel-cooking-state", JSON.stringify({ recipeId: r, stepIndex: 2, timestamp: t })), [fresh!, now] as const);
  await page.clock.setFixedTime(now + 3 * HOUR);
  await openSheet(page, fresh!);
  const cooking = page.locator(`[data-cooking-mode="${fresh}"]`);
  await cooking.waitFor();
  await page.keyboard.press("Escape");
  await cooking.waitFor({ state: "detached" });
  expect(await page.locator("[data-slot=recipe-editor]").count()).toBe(1);
  expect(await page.evaluate(() => localStorage.getItem("sorbel-cooking-state"))).toBeNull();
  await checkpoint(page, "recipe-sheet-390");
  await page.getByRole("button", { name: "Cook", exact: true }).click();
  await cooking.waitFor();
  await page.getByRole("button", { name: "Exit" }).click();

  await page.evaluate(([r, t]) => localStorage.setItem("sorbel-cooking-state", JSON.stringify({ recipeId: r, stepIndex: 1, timestamp: t })), [old!, now] as const);
  await page.clock.setFixedTime(now + 5 * HOUR);
  await openSheet(page, old!);
  await page.waitForTimeout(300);
  expect(await page.locator("[data-cooking-mode]").count()).toBe(0);
}, SLOW);

test("an id naming no live recipe shows the placeholder until closed; the overlay closes; delete closes and soft-deletes", async () => {
  const { page } = await openApp();
  const [id] = await seed(page, 1, { titlePrefix: "Gone" });
  await page.goto(new URL("/recipes?recipeId=nothing-here", baseUrl()).href);
  await page.locator("[data-slot=recipe-editor-skeleton]").waitFor();
  await page.waitForTimeout(500);
  expect(await page.locator("[data-slot=recipe-editor-skeleton]").count()).toBe(1);
  await page.mouse.click(20, 400);
  await page.waitForFunction(() => !location.search.includes("recipeId"));

  await openSheet(page, id!);
  await page.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Delete Recipe" }).click();
  await page.waitForFunction(() => !location.search.includes("recipeId"));
  await storedUntil(page, id!, (r) => r.isDeleted === 1);
}, SLOW);
