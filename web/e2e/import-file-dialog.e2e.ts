// The file import dialog in Chromium on the real store and the real import
// worker: choosing by drop, by the file input and by the host's open dialog,
// the progress while a file imports, the outcome, and the resets.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { gzipJson, paprikaArchive, paprikaRecipe, rawZip } from "../import/import-fixture.ts";
import { installFakeHost } from "./fake-host.ts";
import { baseUrl, checkpointBothSizes, sharedChromium } from "./harness.ts";

const chromium = sharedChromium();
const PAGE = "/test-pages/import-dialogs.html";
const SUPPORTED = "Unsupported file type. Supported formats: .paprikarecipes, .paprikarecipe";

async function openDialog(page: Page) {
  await page.goto(new URL(PAGE, baseUrl()).href);
  await page.getByRole("button", { name: "Import File" }).click();
  await page.getByRole("dialog", { name: "Import Recipes" }).waitFor();
}

const zone = (page: Page) => page.getByTestId("drop-zone");
// The import dialog, not the recipe sheet an imported recipe opens in.
const dialog = (page: Page) => page.locator("[role=dialog]:not([data-recipe-sheet])");
const importButton = (page: Page) => dialog(page).getByRole("button", { name: "Import", exact: true });
const stored = (page: Page) => page.evaluate(() => window.__sorbelTest!.storedRecipes!());

/**
 * What a person would see wrong in the outcome view: a part that sticks out of the
 * dialog, or an error line that is not one line ending in an ellipsis inside the
 * errors box. The box scrolls, so its lines are only held to its sides.
 */
function outcomeFaults(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const shown = document.querySelector("[role=dialog]:not([data-recipe-sheet])")!;
    const box = shown.querySelector("[data-testid=import-errors]")!;
    const outer = shown.getBoundingClientRect();
    const inner = box.getBoundingClientRect();
    const inside = (r: DOMRect, o: DOMRect) => r.left >= o.left - 0.5 && r.right <= o.right + 0.5 && r.top >= o.top - 0.5 && r.bottom <= o.bottom + 0.5;
    const faults: string[] = [];
    const parts: [string, Element | null | undefined][] = [
      ["title", shown.querySelector("h2")],
      ["heading", shown.querySelector("h3")],
      ["count", [...shown.querySelectorAll("p")].find((p) => p.textContent?.startsWith("Successfully imported"))],
      ["errors box", box],
      ...["Import More", "Done"].map((name): [string, Element | undefined] => [name, [...shown.querySelectorAll("button")].find((b) => b.textContent === name)]),
    ];
    for (const [name, part] of parts) if (!part || !inside(part.getBoundingClientRect(), outer)) faults.push(`${name} outside the dialog`);
    box.querySelectorAll("li").forEach((li, i) => {
      const line = li.getBoundingClientRect();
      if (line.left < inner.left - 0.5 || line.right > inner.right + 0.5) faults.push(`line ${i} outside the box`);
      if (line.height >= 20) faults.push(`line ${i} wraps`);
      if (getComputedStyle(li).textOverflow !== "ellipsis" || li.scrollWidth <= li.clientWidth) faults.push(`line ${i} not cut with an ellipsis`);
    });
    return faults;
  });
}

/** Collects every alert's text and dismisses it. */
function alerts(page: Page): string[] {
  const seen: string[] = [];
  page.on("dialog", (d) => {
    seen.push(d.message());
    void d.dismiss();
  });
  return seen;
}

async function drop(page: Page, name: string, type: "drop" | "dragover" = "drop") {
  const transfer = await page.evaluateHandle((n) => {
    const data = new DataTransfer();
    data.items.add(new File(["not a recipe"], n, { type: "text/plain" }));
    return data;
  }, name);
  await zone(page).dispatchEvent(type, { dataTransfer: transfer });
}

test("choosing: a dropped text file is refused, a chosen file shows its size, and choosing again opens no picker", async () => {
  const browser = await chromium.launch();
  const page = await browser.context.newPage();
  const said = alerts(page);
  await openDialog(page);
  await expect.poll(() => zone(page).locator("p").allInnerTexts(), { timeout: 10_000 }).toEqual(["Drop your file here or click to browse", "Supports: .paprikarecipes, .paprikarecipe"]);
  expect(await dialog(page).getByText("Import your recipes from Paprika or other supported apps.").isVisible()).toBe(true);
  expect(await importButton(page).isDisabled()).toBe(true);
  expect(await page.getByTestId("file-input").getAttribute("accept")).toBe(".paprikarecipes,.paprikarecipe");
  await checkpointBothSizes(page, "import-file-empty");

  await drop(page, "notes.paprikarecipes", "dragover");
  expect(await zone(page).getAttribute("data-look")).toBe("dragging");
  await checkpointBothSizes(page, "import-file-dragging");
  await zone(page).dispatchEvent("dragleave");
  expect(await zone(page).getAttribute("data-look")).toBe("empty");

  await drop(page, "notes.txt");
  await expect.poll(() => said, { timeout: 10_000 }).toEqual([SUPPORTED]);
  expect(await zone(page).getAttribute("data-look")).toBe("empty");

  await page.getByTestId("file-input").setInputFiles({ name: "My Recipes.paprikarecipes", mimeType: "application/zip", buffer: Buffer.alloc(3_145_728) });
  await expect.poll(() => zone(page).locator("p").allInnerTexts(), { timeout: 10_000 }).toEqual(["My Recipes.paprikarecipes", "3.00 MB"]);
  expect(await importButton(page).isDisabled()).toBe(false);
  await checkpointBothSizes(page, "import-file-chosen");

  // An unsupported second choice keeps the first.
  await page.getByTestId("file-input").setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("x") });
  await expect.poll(() => said.length, { timeout: 10_000 }).toBe(2);
  expect(await zone(page).innerText()).toContain("My Recipes.paprikarecipes");

  let pickers = 0;
  page.on("filechooser", () => void pickers++);
  await dialog(page).getByRole("button", { name: "Choose different file", exact: true }).click();
  expect(await zone(page).getAttribute("data-look")).toBe("empty");
  expect(await page.getByTestId("file-input").evaluate((input: HTMLInputElement) => input.files?.length ?? 0)).toBe(0);
  expect(await importButton(page).isDisabled()).toBe(true);
  await page.waitForTimeout(200);
  expect(pickers).toBe(0);

  // From the keyboard, Enter and Space on "Choose different file" clear the choice and open nothing.
  for (const key of ["Enter", " "]) {
    await page.getByTestId("file-input").setInputFiles({ name: "Again.paprikarecipes", mimeType: "application/zip", buffer: Buffer.alloc(1024) });
    await expect.poll(() => zone(page).getAttribute("data-look"), { timeout: 10_000 }).toBe("chosen");
    await dialog(page).getByRole("button", { name: "Choose different file", exact: true }).focus();
    await page.keyboard.press(key);
    await expect.poll(() => zone(page).getAttribute("data-look"), { timeout: 10_000 }).toBe("empty");
    expect(await importButton(page).isDisabled()).toBe(true);
  }
  await page.waitForTimeout(200);
  expect(pickers).toBe(0);
  // The zone's browse button is reached by Tab and opens the picker from the keyboard.
  const byKey = page.waitForEvent("filechooser");
  await dialog(page).getByRole("button", { name: /Drop your file here or click to browse/ }).focus();
  await page.keyboard.press("Enter");
  await byKey;
  pickers = 0;

  // A click on the zone opens the browser's picker, with a file chosen too, but not through its own button.
  const chooser = page.waitForEvent("filechooser");
  await zone(page).click();
  expect((await chooser).isMultiple()).toBe(false);
  await page.getByTestId("file-input").setInputFiles({ name: "Again.paprikarecipes", mimeType: "application/zip", buffer: Buffer.alloc(1024) });
  await expect.poll(() => zone(page).getAttribute("data-look"), { timeout: 10_000 }).toBe("chosen");
  const again = page.waitForEvent("filechooser");
  await zone(page).click({ position: { x: 8, y: 8 } });
  await again;
  expect(pickers).toBe(2);
}, 120_000);

test("an archive made on a Mac: names outside ASCII without the UTF-8 flag and the metadata beside them import clean", async () => {
  const browser = await chromium.launch();
  const page = await browser.context.newPage();
  await openDialog(page);
  const apple = new Uint8Array([0, 5, 22, 7, 0, 2, 0, 0]);
  const titles = ["Crème brûlée", "Spätzle", "Jalapeño poppers"];
  const archive = rawZip([
    ...titles.flatMap((title) => [
      { name: `Export/${title}.paprikarecipe`.normalize("NFD"), data: gzipJson(paprikaRecipe({ name: title })), deflate: true },
      { name: `__MACOSX/Export/._${title}.paprikarecipe`.normalize("NFD"), data: apple },
    ]),
    { name: "Export/.DS_Store", data: new Uint8Array([0, 0, 0, 1]) },
  ]);
  await page.getByTestId("file-input").setInputFiles({ name: "Recettes.paprikarecipes", mimeType: "application/zip", buffer: Buffer.from(archive) });
  await importButton(page).click();
  await dialog(page).getByText("Import Complete!").waitFor({ timeout: 30_000 });
  expect(await dialog(page).getByText(/^Successfully imported/).innerText()).toBe("Successfully imported 3 recipes");
  expect(await page.getByTestId("import-errors").count()).toBe(0);
  await checkpointBothSizes(page, "import-file-mac-archive");
  expect((await stored(page)).map((r) => r.title).sort()).toEqual([...titles].sort());
});

test("importing: the progress counts with an unknown total and an empty bar, closing is ignored, and each close resets", async () => {
  const browser = await chromium.launch();
  const page = await browser.context.newPage();
  await openDialog(page);

  const bad = Array.from({ length: 12 }, (_, i) => [`broken ${i}.paprikarecipe`, new Uint8Array([1, 2, 3, i])] as const);
  const small = paprikaArchive([["tart.paprikarecipe", paprikaRecipe({ name: "Only Tart" })], ...bad]);
  await page.getByTestId("file-input").setInputFiles({ name: "few.paprikarecipes", mimeType: "application/zip", buffer: Buffer.from(small) });
  await importButton(page).click();
  await dialog(page).getByText("Import Finished with Errors").waitFor();
  expect(await dialog(page).getByText(/^Successfully imported/).innerText()).toBe("Successfully imported 1 recipes (12 failed)");
  const box = page.getByTestId("import-errors");
  expect(await box.locator("p").allInnerTexts()).toEqual(["Errors:", "...and 2 more"]);
  const listed = await box.locator("li").allInnerTexts();
  expect(listed).toEqual(Array.from({ length: 10 }, () => expect.stringMatching(/^• Failed to import: broken \d+\.paprikarecipe \(/)));
  // At both widths the outcome stays within the dialog, each line cut short with an ellipsis inside the box.
  for (const size of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    await page.setViewportSize(size);
    await expect.poll(() => outcomeFaults(page), { timeout: 10_000 }).toEqual([]);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await checkpointBothSizes(page, "import-file-errors");

  await dialog(page).getByRole("button", { name: "Import More" }).click();
  expect(await zone(page).getAttribute("data-look")).toBe("empty");

  // Every shown count and bar width, as a person would have seen them change.
  await page.evaluate(() => {
    const log: string[] = [];
    (window as unknown as { progressLog: string[] }).progressLog = log;
    new MutationObserver(() => {
      const view = document.querySelector("[data-testid=import-progress]");
      if (view === null) return;
      const bar = view.querySelector<HTMLElement>("[data-testid=progress-bar]")!.style.width;
      const entry = `${view.querySelectorAll("p")[1]?.textContent} | ${bar}`;
      if (log.at(-1) !== entry) log.push(entry);
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  const many = paprikaArchive(Array.from({ length: 150 }, (_, i) => [`r${i}.paprikarecipe`, paprikaRecipe({ name: `Soup ${i}`, uid: `U${i}` })] as const));
  await page.getByTestId("file-input").setInputFiles({ name: "many.paprikarecipes", mimeType: "application/zip", buffer: Buffer.from(many) });
  await importButton(page).click();
  await page.getByTestId("import-progress").waitFor();
  await page.keyboard.press("Escape");
  await page.mouse.click(4, 4); // the overlay
  const stillThere = await dialog(page).isVisible();
  if (await page.getByTestId("import-progress").isVisible()) await checkpointBothSizes(page, "import-file-importing");
  await dialog(page).getByText("Import Complete!").waitFor({ timeout: 30_000 });
  expect(stillThere).toBe(true);
  expect(await dialog(page).getByText(/^Successfully imported/).innerText()).toBe("Successfully imported 150 recipes");
  expect(await page.getByTestId("import-errors").count()).toBe(0);
  const log = await page.evaluate(() => (window as unknown as { progressLog: string[] }).progressLog);
  expect(log.some((entry) => /^\d+ of \? recipes \| 0%$/.test(entry))).toBe(true);
  expect(log.every((entry) => !/ of \? recipes/.test(entry) || entry.endsWith("| 0%"))).toBe(true);
  // once known, the total stays the archive's 150 and no count passes it
  const counts = log.flatMap((entry) => {
    const match = /^(\d+) of (\d+) recipes/.exec(entry);
    return match === null ? [] : [[Number(match[1]), Number(match[2])]];
  });
  expect(counts.length).toBeGreaterThan(0);
  expect(counts.every(([done, total]) => total === 150 && done! <= 150)).toBe(true);
  await checkpointBothSizes(page, "import-file-complete");

  await page.keyboard.press("Escape");
  await dialog(page).waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Import File" }).click();
  expect(await zone(page).getAttribute("data-look")).toBe("empty");
  expect(await page.getByTestId("file-input").evaluate((input: HTMLInputElement) => input.files?.length ?? 0)).toBe(0);
  expect((await stored(page)).length).toBe(151);
}, 120_000);

test("cancelling: the import stops at once, what was saved is counted, and the dialog closes as usual", async () => {
  const browser = await chromium.launch();
  const page = await browser.context.newPage();
  await openDialog(page);
  const big = paprikaArchive(Array.from({ length: 1500 }, (_, i) => [`Suppen/Brühe ${i}.paprikarecipe`, paprikaRecipe({ name: `Brühe ${i}`, uid: `B${i}` })] as const));
  await page.getByTestId("file-input").setInputFiles({ name: "Große Sammlung.paprikarecipes", mimeType: "application/zip", buffer: Buffer.from(big) });
  await importButton(page).click();
  await page.getByTestId("import-progress").waitFor();
  await checkpointBothSizes(page, "import-file-cancellable");
  await dialog(page).getByRole("button", { name: "Cancel" }).click();
  await dialog(page).getByText("Import Finished with Errors").waitFor({ timeout: 10_000 });
  const line = await dialog(page).getByText(/^Successfully imported/).innerText();
  const imported = Number(/imported (\d+) recipes/.exec(line)![1]);
  expect(imported).toBeLessThan(1500);
  expect(await page.getByTestId("import-errors").locator("li").allInnerTexts()).toEqual(["• Import cancelled"]);
  // nothing more arrives once cancelled
  await new Promise((resolve) => setTimeout(resolve, 1500));
  expect((await stored(page)).length).toBe(imported);
  await checkpointBothSizes(page, "import-file-cancelled");
  await dialog(page).getByRole("button", { name: "Done" }).click();
  await dialog(page).waitFor({ state: "detached" });
}, 120_000);

test("inside the host: a click opens the host's dialog; an unsupported pick is told in the host's message box", async () => {
  const browser = await chromium.launch();
  const archive = paprikaArchive([["pie.paprikarecipe", paprikaRecipe({ name: "Host Pie" })]]);
  const host = await installFakeHost(browser.context, new URL(baseUrl()).origin, {
    files: { "C:\\Users\\me\\notes.txt": "hello", "C:\\Users\\me\\Pies.paprikarecipes": archive },
  });
  const page = await browser.context.newPage();
  let pickers = 0;
  page.on("filechooser", () => void pickers++);
  await openDialog(page);

  host.chooseFile("C:\\Users\\me\\notes.txt");
  await zone(page).click();
  await expect.poll(() => host.calls.filter((c) => c.service === "dialogs" && c.command === "message").map((c) => c.args.message), { timeout: 10_000 }).toEqual([SUPPORTED]);
  const open = host.calls.find((c) => c.command === "open" && c.service === "dialogs")!;
  expect(open.args).toMatchObject({ title: "Import Recipes", filters: [{ name: "Supported Files", extensions: ["paprikarecipes", "paprikarecipe"] }] });
  expect(await zone(page).getAttribute("data-look")).toBe("empty");

  host.chooseFile("C:\\Users\\me\\Pies.paprikarecipes");
  await zone(page).click();
  await expect.poll(() => zone(page).innerText(), { timeout: 10_000 }).toContain("Pies.paprikarecipes");
  await importButton(page).click();
  await dialog(page).getByText("Import Complete!").waitFor();
  expect((await stored(page)).map((r) => r.title)).toEqual(["Host Pie"]);
  expect(pickers).toBe(0);
});
