// The groceries screen on the real private-file-system store, mounted on a test
// page as the /groceries route mounts it: selection, aisle groups, merged lines,
// renames, aisles and the swipe to delete, at 1280 × 800 and 390 × 844.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, launch, type Browser } from "./harness.ts";

const PAGE = "/test-pages/groceries.html";
const WIDE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

type Row = { id: string; groceryListId: string; item: string; aisle: string | null; isChecked: number; isDeleted: number | null; recipeName: string | null; updatedAt: string | null };
type GroceriesPage = {
  groceries: {
    createLists(names: string[]): Promise<string[]>;
    addRecipe(listId: string, recipeName: string, lines: string[]): Promise<void>;
    writeItem(id: string, changes: Record<string, unknown>): Promise<void>;
    deleteList(id: string): Promise<void>;
    seedLines(listId: string, rows: number, lines: number): Promise<void>;
    rows(): Promise<{ lists: { id: string; name: string; isDeleted: number | null; updatedAt: string | null }[]; items: Row[] }>;
  };
};

const call = <A extends unknown[], R>(page: Page, run: (g: GroceriesPage["groceries"], ...args: A) => Promise<R>, ...args: A): Promise<R> =>
  page.evaluate(
    ([source, values]) => {
      const fn = new Function(`return (${source})`)() as (g: unknown, ...a: unknown[]) => Promise<unknown>;
      return fn((window as unknown as GroceriesPage).groceries, ...(values as unknown[]));
    },
    [run.toString(), args] as const,
  ) as Promise<R>;

const rows = (page: Page) => call(page, (g) => g.rows());

/** Opens the page without the screen, so nothing makes a default list, and runs `prepare` there. */
async function prepared<T>(browser: Browser, prepare: (page: Page) => Promise<T>): Promise<{ page: Page; value: T }> {
  const page = await browser.open(`${PAGE}?reader`);
  await page.waitForFunction(() => document.title === "ready");
  const value = await prepare(page);
  await page.goto(new URL(PAGE, page.url()).href);
  await page.locator("[data-screen=Groceries]").waitFor();
  return { page, value };
}

async function layout(page: Page, size: typeof WIDE) {
  await page.setViewportSize(size);
  await page.locator(`[data-layout=${size === PHONE ? "mobile" : "desktop"}]`).waitFor();
}

async function checkpoints(page: Page, name: string, before: (page: Page) => Promise<void> = async () => undefined) {
  for (const size of [WIDE, PHONE]) {
    await layout(page, size);
    await before(page);
    await page.waitForTimeout(350);
    await checkpoint(page, `${name}-${size.width}`);
  }
}

const aisles = (page: Page) => page.locator("[data-aisle]").evaluateAll((els) => els.map((el) => el.getAttribute("data-aisle")));
const group = (page: Page, aisle: string) => page.locator(`[data-aisle="${aisle}"]`);
const groupCount = (page: Page, aisle: string) => group(page, aisle).locator("button").first().locator("span.tabular-nums").innerText();
const namesIn = (page: Page, aisle: string) => page.locator(`[data-in-aisle="${aisle}"] [data-slot=grocery-line-name]`).allInnerTexts();
const line = (page: Page, name: string) => page.locator("[data-slot=grocery-line]").filter({ has: page.getByRole("button", { name, exact: true }) });
const selectedTab = (page: Page) => page.locator("[role=tab][aria-selected=true]").innerText();

test("an empty store gets one list, which is selected; typed items follow the chosen aisle, or their own on phones", async () => {
  const browser = await launch({ viewport: WIDE });
  // Every text the page shows, as it changes, from the first frame on.
  await browser.context.addInitScript(() => {
    const seen = new Set<string>();
    Object.assign(window, { seenTexts: seen });
    new MutationObserver(() => seen.add(document.body?.innerText ?? "")).observe(document, { subtree: true, childList: true, characterData: true });
  });
  // The application's own route, inside its layout shell.
  const page = await browser.open("/groceries");
  await page.getByText("No items yet").waitFor();
  expect(await page.locator("[data-slot=card-title]").innerText()).toBe("Groceries");
  expect(await page.evaluate(() => [...(window as unknown as { seenTexts: Set<string> }).seenTexts].some((t) => t.includes("No grocery lists yet")))).toBe(true);
  expect(await page.getByText("Add items manually or from your recipes").isVisible()).toBe(true);
  await checkpoints(page, "groceries-empty");
  await layout(page, WIDE);
  const helper = await browser.context.newPage();
  await helper.goto(new URL(`${PAGE}?reader`, page.url()).href);
  await helper.waitForFunction(() => document.title === "ready");
  expect((await rows(helper)).lists.map((list) => list.name)).toEqual(["Groceries"]);

  await page.getByRole("combobox", { name: "Aisle for new items" }).click();
  await page.getByRole("option", { name: "Bakery" }).click();
  const field = page.getByPlaceholder("Add an item...");
  await field.fill("  Sourdough ");
  await field.press("Enter");
  await field.fill("Bagels");
  await page.getByRole("button", { name: "Add item" }).click();
  await expect.poll(() => namesIn(page, "Bakery")).toEqual(["Bagels", "Sourdough"]);
  expect(await field.inputValue()).toBe("");
  expect(await page.getByRole("combobox", { name: "Aisle for new items" }).innerText()).toBe("Bakery");

  // Refused by the store: the user is told so, nothing is added and the field keeps the text.
  const long = "x".repeat(1001);
  await field.fill(long);
  await field.press("Enter");
  await expect.poll(() => page.locator("[data-sonner-toast]").allInnerTexts()).toEqual(["Invalid grocery item"]);
  expect(browser.errors).toEqual([]);
  expect(await field.inputValue()).toBe(long);
  expect(await namesIn(page, "Bakery")).toEqual(["Bagels", "Sourdough"]);
  await checkpoint(page, "groceries-refused-item-1280");
  await field.fill("");

  await layout(page, PHONE);
  expect(await page.getByRole("combobox", { name: "Aisle for new items" }).count()).toBe(0);
  const phoneField = page.getByPlaceholder("Add an item...");
  await phoneField.fill(long);
  await phoneField.press("Enter");
  await page.locator('[data-sonner-toast][data-front="true"]').filter({ hasText: "Invalid grocery item" }).waitFor();
  expect(await phoneField.inputValue()).toBe(long);
  await page.waitForTimeout(350);
  await checkpoint(page, "groceries-refused-item-390");
  await phoneField.fill("Bread");
  await phoneField.press("Enter");
  await expect.poll(() => namesIn(page, "Breads")).toEqual(["Bread"]);
  expect(await aisles(page)).toEqual(["Bakery", "Breads"]);
});

test("phone: tabs newest first with the newest selected; deleting moves the selection on, and the last delete brings a new list", async () => {
  const browser = await launch({ viewport: PHONE });
  const { page } = await prepared(browser, (p) => call(p, (g) => g.createLists(["Weekend", "Party", "Camping"])));
  await layout(page, PHONE);
  await expect.poll(() => page.locator("[role=tab]").allInnerTexts()).toEqual(["Camping", "Party", "Weekend"]);
  expect(await selectedTab(page)).toBe("Camping");

  await page.getByRole("button", { name: "List options" }).click();
  expect(await page.getByRole("menuitem").allInnerTexts()).toEqual(["Rename list", "Clear purchased", "Clear all items", "Delete list"]);
  await page.getByRole("menuitem", { name: "Delete list" }).click();
  await expect.poll(() => selectedTab(page)).toBe("Party");
  await expect.poll(() => page.locator("[role=tab]").allInnerTexts()).toEqual(["Party", "Weekend"]);

  await page.getByRole("button", { name: "List options" }).click();
  await page.getByRole("menuitem", { name: "Delete list" }).click();
  // One list left: no tabs, its card shown.
  await expect.poll(() => page.locator("[role=tab]").count()).toBe(0);
  await page.getByRole("button", { name: "List options" }).click();
  await page.getByRole("menuitem", { name: "Delete list" }).click();
  await expect.poll(async () => (await rows(page)).lists.filter((list) => list.isDeleted !== 1).map((list) => list.name)).toEqual(["Groceries"]);
  await page.getByText("No items yet").waitFor();
  expect(await page.getByRole("button", { name: "List options" }).count()).toBe(1);
});

test("a list deleted in another tab gives way to the next one, without an error card", async () => {
  const browser = await launch({ viewport: WIDE });
  const { page, value: ids } = await prepared(browser, (p) => call(p, (g) => g.createLists(["Older", "Newer"])));
  await expect.poll(() => page.locator("[data-slot=card-title]").innerText()).toBe("Newer");
  const other = await browser.context.newPage();
  await other.goto(new URL(`${PAGE}?reader`, page.url()).href);
  await other.waitForFunction(() => document.title === "ready");
  await call(other, (g, id) => g.deleteList(id), ids[1]!);
  await expect.poll(() => page.locator("[data-slot=card-title]").innerText()).toBe("Older");
  expect(await page.getByText("Something went wrong").count()).toBe(0);
  expect(await page.locator("[data-slot=grocery-list-rows] button").allInnerTexts()).not.toContain("Newer");
});

test("merged lines by aisle: order, counts, recipes and checking", { timeout: 120_000 }, async () => {
  const browser = await launch({ viewport: WIDE });
  const { page } = await prepared(browser, async (p) => {
    const [id] = await call(p, (g) => g.createLists(["Weekend"]));
    await call(p, (g, list) => g.addRecipe(list, "Pancakes", ["2 cups milk", "3 eggs", "1 cup ice cream"]), id!);
    await call(p, (g, list) => g.addRecipe(list, "Porridge", ["1 cup milk", "2 apples", "mystery box", "candles"]), id!);
    const { items } = await call(p, (g) => g.rows());
    const itemId = (name: string) => items.find((row) => row.item === name)!.id;
    await call(p, (g, a, b) => Promise.all([g.writeItem(a, { aisle: "Frozen Foods" }), g.writeItem(b, { aisle: "Aisle 51" })]), itemId("Ice cream"), itemId("Mystery box"));
  });
  const typed = page.getByPlaceholder("Add an item...");
  await typed.fill("eggs");
  await typed.press("Enter");
  await expect.poll(() => aisles(page)).toEqual(["Produce", "Dairy", "Frozen Foods", "Miscellaneous", "Aisle 51"]);
  expect(await namesIn(page, "Dairy")).toEqual(["Eggs", "Milk"]);
  expect(await line(page, "Milk").locator("[data-slot=grocery-line-quantity]").innerText()).toBe("(3 cups)");
  // Eggs come from one recipe and a typed row: no recipes to list.
  expect(await line(page, "Eggs").getByText(/^From \d+ recipes$/).count()).toBe(0);
  await line(page, "Milk").getByText("From 2 recipes").click();
  expect(await line(page, "Milk").locator("[data-slot=collapsible-content] span").allInnerTexts()).toEqual(["Pancakes (2 cups)", "Porridge (1 cup)"]);

  // The header counts the six lines shown, not the eight rows merged behind them.
  await expect.poll(() => page.getByText("0 of 6 items checked").isVisible()).toBe(true);
  await page.getByRole("checkbox", { name: "Eggs" }).click();
  await expect.poll(() => groupCount(page, "Dairy")).toBe("1/2");
  expect(await page.getByText("1 of 6 items checked").isVisible()).toBe(true);
  await checkpoints(page, "groceries-list", async (p) => {
    if ((await line(p, "Milk").locator("[data-slot=collapsible-content] span").count()) === 0) await line(p, "Milk").getByText("From 2 recipes").click();
  });
});

test("two recipes sharing butter, garlic and beef show the lines a cook expects", { timeout: 120_000 }, async () => {
  const browser = await launch({ viewport: WIDE });
  const { page } = await prepared(browser, async (p) => {
    const [id] = await call(p, (g) => g.createLists(["Week"]));
    await call(p, (g, list) => g.addRecipe(list, "Beef stew", ["175 g butter", "6 cloves garlic, minced", "500 g ground beef", "2 cups beef stock", "4 tomatoes"]), id!);
    await call(p, (g, list) => g.addRecipe(list, "Garlic bread", ["3 tbsp butter, softened", "2 tbsp unsalted butter", "1 head garlic", "1 can crushed tomatoes"]), id!);
    // The stew sent a second time: still two recipes behind its lines.
    await call(p, (g, list) => g.addRecipe(list, "Beef stew", ["1 cup beef stock"]), id!);
  });
  const typed = page.getByPlaceholder("Add an item...");
  await typed.fill("2 lemons");
  await typed.press("Enter");
  const quantityOf = (name: string) => line(page, name).locator("[data-slot=grocery-line-quantity]").allInnerTexts();
  await expect.poll(() => page.locator("[data-slot=grocery-line-name]").count()).toBe(7);
  expect(await quantityOf("Butter")).toEqual(["(175 g + 5 tbsp)"]);
  expect(await quantityOf("Garlic")).toEqual(["(6 cloves + 1 head)"]);
  expect(await quantityOf("Ground beef")).toEqual(["(500 g)"]);
  expect(await quantityOf("Beef stock")).toEqual(["(3 cups)"]);
  expect(await quantityOf("Tomatoes")).toEqual(["(4)"]);
  expect(await quantityOf("Crushed tomatoes")).toEqual(["(1 can)"]);
  // A typed line that merged nothing says its amount once.
  expect(await quantityOf("2 lemons")).toEqual([]);
  expect(await line(page, "Butter").getByText("From 2 recipes").count()).toBe(1);
  expect(await line(page, "Beef stock").getByText(/^From \d+ recipes$/).count()).toBe(0);
  await checkpoints(page, "groceries-two-recipes", async (p) => {
    if ((await line(p, "Butter").locator("[data-slot=collapsible-content] span").count()) === 0) await line(p, "Butter").getByText("From 2 recipes").click();
  });
  expect(await line(page, "Butter").locator("[data-slot=collapsible-content] span").allInnerTexts()).toEqual([
    "Beef stew (175 g)",
    "Garlic bread (3 tbsp)",
    "Garlic bread (2 tbsp)",
  ]);
});

test("phone counts, aisle changes, line renames and the list's rename dialog", { timeout: 120_000 }, async () => {
  const browser = await launch({ viewport: PHONE });
  const { page, value: listId } = await prepared(browser, async (p) => {
    const [id] = await call(p, (g) => g.createLists(["Weekend"]));
    await call(p, (g, list) => g.addRecipe(list, "Pancakes", ["1 cup milk"]), id!);
    await call(p, (g, list) => g.addRecipe(list, "Porridge", ["1 cup milk"]), id!);
    return id!;
  });
  // The phone's bar counts lines as shown, like the header: the milk line (three rows) checked, the bread line not: 1/2.
  await layout(page, PHONE);
  const phoneField = page.getByPlaceholder("Add an item...");
  for (const text of ["milk", "Bread"]) {
    await phoneField.fill(text);
    await page.getByRole("button", { name: "Add item" }).click();
  }
  await expect.poll(() => namesIn(page, "Breads")).toEqual(["Bread"]);
  await page.getByRole("checkbox", { name: "Milk" }).click();
  await expect.poll(() => page.locator("[data-slot=grocery-progress-text]").innerText()).toBe("1/2");
  expect([await groupCount(page, "Dairy"), await groupCount(page, "Breads")]).toEqual(["1/1", "0/1"]);

  // A changed aisle moves every source, and a later line of the ingredient follows it.
  await layout(page, WIDE);
  await line(page, "Milk").hover();
  await line(page, "Milk").getByRole("button", { name: "Change aisle" }).click();
  await page.getByRole("listbox").waitFor();
  await checkpoints(page, "groceries-change-aisle", async (p) => {
    if ((await p.getByRole("listbox").count()) === 0) {
      await line(p, "Milk").hover();
      await line(p, "Milk").getByRole("button", { name: "Change aisle" }).click();
      await p.getByRole("listbox").waitFor();
    }
  });
  await page.getByRole("option", { name: "Beverages" }).click();
  await expect.poll(() => namesIn(page, "Beverages")).toEqual(["Milk"]);
  await call(page, (g, list) => g.addRecipe(list, "Shake", ["2 cups milk"]), listId);
  await expect.poll(() => line(page, "Milk").locator("[data-slot=grocery-line-quantity]").innerText()).toBe("(4 cups)");
  expect(await namesIn(page, "Beverages")).toEqual(["Milk"]);
  const milkRows = (await rows(page)).items.filter((row) => row.isDeleted !== 1 && row.item.toLowerCase() === "milk");
  expect(milkRows.map((row) => row.aisle)).toEqual(["Beverages", "Beverages", "Beverages", "Beverages"]);

  // Renames: empty, unchanged and cancelled ones write nothing; one over 1000 characters stays in the field.
  const breadRow = async () => (await rows(page)).items.find((row) => row.item === "Bread")!;
  const edit = async (text: string, key: "Enter" | "Escape") => {
    await page.getByRole("button", { name: "Bread", exact: true }).click();
    const input = page.getByRole("textbox", { name: "Item name" });
    expect(await input.inputValue()).toBe("Bread");
    await input.fill(text);
    await input.press(key);
  };
  await edit("   ", "Enter");
  await edit("Bread", "Enter");
  await edit("Rye", "Escape");
  expect(await page.getByRole("textbox", { name: "Item name" }).count()).toBe(0);
  expect(await namesIn(page, "Breads")).toEqual(["Bread"]);
  expect((await breadRow()).updatedAt).toBeNull();
  await edit("y".repeat(1001), "Enter");
  await page.getByText("Invalid grocery item").waitFor();
  expect(await page.getByRole("textbox", { name: "Item name" }).inputValue()).toBe("y".repeat(1001));
  await page.getByRole("textbox", { name: "Item name" }).fill("Rye bread");
  await page.getByRole("textbox", { name: "Item name" }).press("Enter");
  await expect.poll(async () => (await breadRow().catch(() => null))?.item ?? "renamed").toBe("renamed");

  // The list's rename dialog: refilled with the name, focused; a name over 1000 characters keeps it open.
  await layout(page, WIDE);
  const panelRow = page.locator("[data-slot=grocery-list-rows] > div").filter({ hasText: "Weekend" });
  await panelRow.hover();
  await panelRow.getByRole("button", { name: "List options" }).click();
  await page.getByRole("menu").waitFor();
  await checkpoints(page, "groceries-list-options", async (p) => {
    if ((await p.getByRole("menu").count()) > 0) return;
    const trigger = p.getByRole("button", { name: "List options" }).first();
    await trigger.hover();
    await trigger.click();
    await p.getByRole("menu").waitFor();
  });
  await page.getByRole("menuitem", { name: "Rename list" }).click();
  const nameField = page.getByRole("dialog").getByPlaceholder("List name...");
  expect(await nameField.inputValue()).toBe("Weekend");
  expect(await nameField.evaluate((el) => el === document.activeElement)).toBe(true);
  await nameField.fill("z".repeat(1001));
  await page.getByRole("dialog").getByRole("button", { name: "Rename" }).click();
  await page.getByText("Invalid grocery list name").waitFor();
  expect(await nameField.inputValue()).toBe("z".repeat(1001));
  await nameField.fill("Weekend");
  await nameField.press("Enter");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  expect((await rows(page)).lists[0]!.updatedAt).toBeNull();
});

test("phone: a line swiped left shows Delete, which deletes every source", async () => {
  const browser = await launch({ viewport: PHONE });
  const { page } = await prepared(browser, async (p) => {
    const [id] = await call(p, (g) => g.createLists(["Weekend"]));
    await call(p, (g, list) => g.addRecipe(list, "Pancakes", ["1 cup milk", "2 eggs"]), id!);
    await call(p, (g, list) => g.addRecipe(list, "Porridge", ["1 cup milk"]), id!);
  });
  await layout(page, PHONE);
  const milk = line(page, "Milk");
  await milk.waitFor();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
  const box = (await milk.boundingBox())!;
  const y = box.y + box.height / 2;
  const touch = (type: "touchStart" | "touchMove" | "touchEnd", x: number) =>
    cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y }] });
  await touch("touchStart", 300);
  for (const x of [290, 270, 230, 190, 160]) await touch("touchMove", x);
  await touch("touchEnd", 160);
  const swipeRow = page.locator("[data-slot=swipe-actions-row]").filter({ has: milk });
  await expect.poll(() => swipeRow.getAttribute("data-state")).toBe("open");
  const del = swipeRow.getByRole("button", { name: "Delete", exact: true });
  await page.waitForTimeout(250);
  await checkpoint(page, "groceries-swipe-390");
  // The protocol's touches make no click in this browser without a touch context, and with touch
  // emulation on a mouse click turns into touches too: the button takes a plain click with it off.
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });
  await del.click();
  await expect.poll(() => line(page, "Milk").count()).toBe(0);
  const { items } = await rows(page);
  expect(items.filter((row) => row.item === "Milk").map((row) => row.isDeleted)).toEqual([1, 1]);
  expect(await namesIn(page, "Dairy")).toEqual(["Eggs"]);
});

test("a long list mounts only the lines near the view, every line is reached by scrolling, and a closed aisle leaves its lines out", { timeout: 120_000 }, async () => {
  const browser = await launch({ viewport: WIDE });
  const { page } = await prepared(browser, async (p) => {
    const [id] = await call(p, (g) => g.createLists(["Big"]));
    await call(p, (g, list) => g.seedLines(list, 600, 400), id!);
  });
  await page.getByText(/^0 of \d+ items checked$/).waitFor();
  await page.locator("[data-slot=grocery-line]").first().waitFor();
  const seen = new Set<string>();
  // Each aisle's header says how many lines it holds: together, every line there is.
  const counts = new Map<string, number>();
  let mostMounted = 0;
  const viewport = page.locator("[data-slot=desktop-grocery-list] [data-slot=scroll-area-viewport]");
  for (let step = 0; step < 200; step++) {
    const { names, headers, mounted, atEnd } = await viewport.evaluate(async (el) => {
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const rows = [...el.querySelectorAll("[data-slot=grocery-line]")];
      const headers = [...el.querySelectorAll("[data-aisle]")].map((h) => [h.getAttribute("data-aisle")!, h.querySelector(".tabular-nums")!.textContent!] as const);
      const end = el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
      el.scrollTop += el.clientHeight * 0.8;
      return { names: rows.map((row) => row.getAttribute("data-line")!), headers, mounted: rows.length, atEnd: end };
    });
    names.forEach((name) => seen.add(name));
    headers.forEach(([name, count]) => counts.set(name, Number(count.split("/")[1])));
    mostMounted = Math.max(mostMounted, mounted);
    if (atEnd) break;
  }
  const lines = [...counts.values()].reduce((a, b) => a + b, 0);
  expect(lines).toBeGreaterThan(300);
  expect(seen.size).toBe(lines);
  expect(mostMounted).toBeLessThanOrEqual(100);

  await viewport.evaluate((el) => (el.scrollTop = 0));
  const first = page.locator("[data-aisle]").first();
  const aisle = (await first.getAttribute("data-aisle"))!;
  expect(await page.locator(`[data-in-aisle="${aisle}"]`).count()).toBeGreaterThan(0);
  await first.getByRole("button").click();
  await expect.poll(() => page.locator(`[data-in-aisle="${aisle}"]`).count()).toBe(0);
  expect(await first.getByRole("button").getAttribute("aria-expanded")).toBe("false");
  await first.getByRole("button").click();
  await expect.poll(() => page.locator(`[data-in-aisle="${aisle}"]`).count()).toBeGreaterThan(0);
});

// A week of dinners sent to one list: other names of one product meet, named
// varieties stay two things to buy, and totals read as a cook writes them.
const WEEK: readonly (readonly [string, readonly string[]])[] = [
  [
    "Chickpea curry",
    ["1 tbsp vegetable oil", "1 red onion, finely chopped", "3 cloves garlic, minced", "1 tbsp ginger, grated", "2 tsp ground cumin", "1 tsp turmeric powder", "1 tsp garam masala", "1 can garbanzo beans, drained", "400 ml coconut milk", "2 cups spinach", "1 bunch coriander leaves", "1 cup basmati rice"],
  ],
  [
    "Lamb souvlaki",
    ["500 g lamb shoulder, cubed", "2 tbsp olive oil", "1 lemon, juiced", "2 cloves garlic", "1 tsp sumac", "1 English cucumber", "250 g cherry tomatoes", "1 white onion, sliced", "½ cup kalamata olives", "200 g feta cheese", "4 pitta breads", "1 cup greek yoghurt"],
  ],
  [
    "Beef chilli",
    ["1 lb beef mince", "1 yellow onion, diced", "1 green capsicum, diced", "2 cloves garlic", "2 tbsp chili powder", "1 tsp cumin powder", "1 tbsp Worcestershire sauce", "1 tin chopped tomatoes", "1 can red kidney beans, rinsed", "1 cup beef broth", "1 tsp salt", "½ cup sour cream"],
  ],
  [
    "Salmon and beetroot salad",
    ["2 salmon fillets", "500 g new potatoes", "1 tbsp olive oil", "2 beetroot, cooked", "100 g rocket", "50 g goat's cheese", "1 tbsp balsamic", "1 tsp dijon mustard", "1 tbsp honey", "1 lemon", "Salt, to taste", "Black pepper, to taste"],
  ],
  [
    "Banana bread",
    ["2 cups plain flour", "1 tsp bicarbonate of soda", "½ tsp salt", "½ cup butter, softened", "¾ cup light brown sugar", "2 eggs", "3 bananas, mashed", "1 tsp vanilla essence", "1 cup milk", "½ cup milk", "½ cup walnuts, chopped", "1 cup confectioners' sugar"],
  ],
];

/** Every line of the desktop list as "name (total)", read while scrolling, since far lines are not mounted. */
async function shownLines(page: Page): Promise<string[]> {
  const viewport = page.locator("[data-slot=desktop-grocery-list] [data-slot=scroll-area-viewport]");
  const seen = new Map<string, string>();
  await viewport.evaluate((el) => (el.scrollTop = 0));
  for (let step = 0; step < 50; step++) {
    const { lines, atEnd } = await viewport.evaluate(async (el) => {
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const lines = [...el.querySelectorAll("[data-slot=grocery-line]")].map((row) => {
        const name = (row.querySelector("[data-slot=grocery-line-name]") as HTMLElement).innerText.trim();
        const total = (row.querySelector("[data-slot=grocery-line-quantity]") as HTMLElement | null)?.innerText.trim() ?? "";
        return [row.getAttribute("data-line")!, total === "" ? name : `${name} ${total}`] as const;
      });
      const end = el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
      el.scrollTop += el.clientHeight * 0.8;
      return { lines, atEnd: end };
    });
    for (const [key, text] of lines) seen.set(key, text);
    if (atEnd) break;
  }
  await viewport.evaluate((el) => (el.scrollTop = 0));
  return [...seen.values()].sort();
}

/** Scrolls the desktop list until the line of that name is mounted. */
async function scrollToLine(page: Page, name: string): Promise<void> {
  const viewport = page.locator("[data-slot=desktop-grocery-list] [data-slot=scroll-area-viewport]");
  for (let step = 0; step < 50 && (await line(page, name).count()) === 0; step++) {
    await viewport.evaluate((el) => (el.scrollTop += el.clientHeight * 0.8));
    await page.waitForTimeout(50);
  }
  await line(page, name).scrollIntoViewIfNeeded();
}

test("a week of five recipes sent to one list shows one line per thing to buy", { timeout: 120_000 }, async () => {
  const browser = await launch({ viewport: WIDE });
  const { page } = await prepared(browser, async (p) => {
    const [id] = await call(p, (g) => g.createLists(["This week"]));
    for (const [recipe, lines] of WEEK) await call(p, (g, list, name, items) => g.addRecipe(list, name, items), id!, recipe, [...lines]);
  });
  // What the cook adds by hand, with the other names they use.
  const typed = page.getByPlaceholder("Add an item...");
  for (const text of ["2 lemons", "arugula", "worchestershire sauce", "chickpeas", "pita bread", "Onions"]) {
    await typed.fill(text);
    await typed.press("Enter");
  }
  await page.getByText("0 of 52 items checked").waitFor();
  expect(await shownLines(page)).toEqual(
    [
      "Balsamic (1 tbsp)",
      "Bananas (3)",
      "Basmati rice (1 cup)",
      "Beef broth (1 cup)",
      "Beef mince (1 lb)",
      "Beetroot (2)",
      "Bicarbonate of soda (1 tsp)",
      "Black pepper",
      "Butter (½ cup)",
      "Cherry tomatoes (250 g)",
      "Chili powder (2 tbsp)",
      "Chopped tomatoes (1 tin)",
      "Coconut milk (400 ml)",
      "Confectioners' sugar (1 cup)",
      "Coriander leaves (1 bunch)",
      "Cumin powder (3 tsp)",
      "Dijon mustard (1 tsp)",
      "Eggs (2)",
      "English cucumber (1)",
      "Feta cheese (200 g)",
      "Garam masala (1 tsp)",
      "Garbanzo beans (1 can)",
      "Garlic (7 cloves)",
      "Ginger (1 tbsp)",
      "Goat's cheese (50 g)",
      "Greek yoghurt (1 cup)",
      "Green capsicum (1)",
      "Honey (1 tbsp)",
      "Kalamata olives (½ cup)",
      "Lamb shoulder (500 g)",
      "Lemon (4)",
      "Light brown sugar (¾ cup)",
      "Milk (1½ cups)",
      "New potatoes (500 g)",
      "Olive oil (3 tbsp)",
      "Pitta breads (4)",
      "Plain flour (2 cups)",
      "Red kidney beans (1 can)",
      "Red onion (1)",
      "Rocket (100 g)",
      "Salmon fillets (2)",
      "Salt (1½ tsp)",
      "Sour cream (½ cup)",
      "Spinach (2 cups)",
      "Sumac (1 tsp)",
      "Turmeric powder (1 tsp)",
      "Vanilla essence (1 tsp)",
      "Vegetable oil (1 tbsp)",
      "Walnuts (½ cup)",
      "White onion (1)",
      "Worcestershire sauce (1 tbsp)",
      "Yellow onion (1)",
    ].sort(),
  );
  // Checking the garlic line checks the three recipes' rows behind it.
  const garlic = line(page, "Garlic");
  await scrollToLine(page, "Garlic");
  await garlic.getByRole("checkbox").click();
  await page.getByText("1 of 52 items checked").waitFor();
  await garlic.getByText("From 3 recipes").click();
  expect(await garlic.locator("[data-slot=collapsible-content] span").allInnerTexts()).toEqual([
    "Chickpea curry (3 cloves)",
    "Lamb souvlaki (2 cloves)",
    "Beef chilli (2 cloves)",
  ]);
  await checkpoints(page, "groceries-week");
});
