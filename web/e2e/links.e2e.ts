// Opened links and sync links inside a (fake) desktop host, on the real store
// in the private file system: the question waits for its answer, a yes
// replaces the data once, and nothing of the phrase is kept.
import { generateMnemonic } from "@scure/bip39";
import { wordlist } from "@scure/bip39/wordlists/english.js";
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { installFakeHost, type FakeHost } from "./fake-host.ts";
import { baseUrl, checkpointBothSizes, launch, textWasShown, watchForText } from "./harness.ts";

const PAGE = "/test-pages/app-links.html";
const QUESTION =
  "A sync link was detected. Would you like to sync your data with this device? This will replace your current data.\n\n" +
  "The recipes on this device will be replaced by the recipes of the account this link belongs to. This cannot be undone.";
const base64 = (text: string) => Buffer.from(text, "latin1").toString("base64");
const b64 = (text: string) => encodeURIComponent(base64(text));
const phrase = generateMnemonic(wordlist, 128);

async function open(route = "/recipes", watch?: string): Promise<{ page: Page; host: FakeHost }> {
  const browser = await launch();
  if (watch !== undefined) await watchForText(browser.context, watch);
  const host = await installFakeHost(browser.context, new URL(baseUrl()).origin);
  const page = await browser.open(`${PAGE}#${route}`);
  await page.getByRole("list", { name: "rows" }).waitFor({ state: "attached" });
  return { page, host };
}

const where = (page: Page) => page.getByRole("status", { name: "location" }).or(page.locator("output")).innerText();
const rows = (page: Page) => page.getByRole("list", { name: "rows" }).locator("li").allInnerTexts();

async function addRow(page: Page, expected: string[]): Promise<void> {
  await page.getByRole("button", { name: "Add row" }).click();
  await expect.poll(() => rows(page)).toEqual(expected);
}

async function visitWithLink(page: Page, route: string): Promise<void> {
  await page.evaluate((r) => (location.hash = r), route);
}

// Inside the host a sync link reaches the page only as a link from outside.
async function openFromOutside(host: FakeHost, link: string): Promise<void> {
  await expect.poll(() => host.listening("opened-link")).toBe(true);
  await host.openLinks(link);
}

test.each([
  { rule: "a recipe's source address or a page's link routed in-app", route: `/groceries?x=1&sync=${b64(phrase)}` },
  { rule: "the sync route's fragment", route: `/sync#mnemonic=${base64(phrase)}` },
  { rule: "an import route's sync parameter", route: `/import?sync=${b64(phrase)}` },
])("inside the host a sync link in the page's own address ($rule) is never asked about", async ({ route }) => {
  const { page, host } = await open();
  await addRow(page, ["row 1"]);
  await visitWithLink(page, route);
  await expect.poll(() => where(page)).toContain(route.split("?")[0]!.split("#")[0]!);
  await page.waitForTimeout(500);
  expect(host.calls.filter((c) => c.command === "confirm")).toEqual([]);
  expect(await page.getByText("Syncing data...").count()).toBe(0);
  expect(await rows(page)).toEqual(["row 1"]);
});

test("a sync link from outside waits for the answer; no keeps the data and shows /recipes", async () => {
  const { page, host } = await open("/groceries?x=1");
  await addRow(page, ["row 1"]);
  await openFromOutside(host, `sorbel://sync?x=1&sync=${b64(phrase)}`);
  await expect.poll(() => host.pendingConfirms()).toEqual([QUESTION]);
  // While the question waits, neither the address nor the data change.
  await page.waitForTimeout(300);
  expect(await where(page)).toBe("/groceries?x=1");
  expect(await rows(page)).toEqual(["row 1"]);
  await host.answerConfirm(false);
  await expect.poll(() => where(page)).toBe("/recipes");
  expect(await rows(page)).toEqual(["row 1"]);
  expect(host.pendingConfirms()).toEqual([]);
});

test("yes restores: Syncing data..., a reload at /, the old row gone, no second question, no phrase in storage", async () => {
  const { page, host } = await open("/recipes", "Syncing data...");
  await addRow(page, ["row 1"]);
  await openFromOutside(host, `sorbel://sync#mnemonic=${base64(phrase)}`);
  await expect.poll(() => host.pendingConfirms()).toEqual([QUESTION]);
  await host.answerConfirm(true);
  // Shown until the reload, which a busy machine may reach before a poll sees it.
  await expect.poll(() => textWasShown(page, "Syncing data..."), { timeout: 30_000 }).toBe(true);
  // The store reloads the page once the worker has replaced the data; reads race that load, so they retry.
  const settled = <T>(read: () => Promise<T>) => read().catch(() => undefined);
  await expect
    .poll(() => settled(() => page.evaluate(() => sessionStorage.getItem("sorbel-test-reloaded-to"))), { timeout: 45_000 })
    .toBe("/");
  // The new document is loaded without the old fragment; its list shows the store as it is now.
  await expect.poll(() => new URL(page.url()).hash, { timeout: 30_000 }).toBe("");
  await page.getByRole("list", { name: "rows" }).waitFor({ state: "attached", timeout: 60_000 });
  expect(await rows(page)).toEqual([]);
  await page.waitForTimeout(500);
  expect(host.calls.filter((c) => c.command === "confirm")).toHaveLength(1);
  // Any two of the phrase's words side by side, in whatever separators: a single
  // word may stand in the storage's own keys ("state" in the saved screen's).
  const words = phrase.split(" ");
  const stored = await page.evaluate(() => Object.entries(localStorage).map(([k, v]) => `${k}=${v}`).join("\n"));
  const storedWords = ` ${(stored.toLowerCase().match(/[a-z]+/g) ?? []).join(" ")} `;
  for (let i = 1; i < words.length; i++) expect(storedWords).not.toContain(` ${words[i - 1]} ${words[i]} `);
  expect(stored).not.toContain(decodeURIComponent(b64(phrase)));
}, 150_000); // the reset and reload take long on a busy machine

test("a 12-word text that is no phrase is not asked about: one error notice, the address untouched", async () => {
  const { page, host } = await open();
  const bad = Array(12).fill("abandon").join(" ");
  await openFromOutside(host, `sorbel://import?sync=${b64(bad)}`);
  await page.getByText("Invalid mnemonic phrase. Please check and try again.").waitFor();
  await expect.poll(() => where(page)).toBe("/recipes");
  await page.waitForTimeout(300);
  expect(await page.getByText("Invalid mnemonic phrase. Please check and try again.").count()).toBe(1);
  expect(await page.getByText("Syncing data...").count()).toBe(0);
  expect(host.calls.filter((c) => c.command === "confirm")).toEqual([]);
});

test("opened links route as announced, the later of two winning; after unmount nothing runs", async () => {
  const { page, host } = await open("/groceries");
  await expect.poll(() => host.listening("opened-link")).toBe(true);
  await host.openLinks("sorbel://import?url=https%3A%2F%2Fexample.test%2Fr");
  await expect.poll(() => where(page)).toBe("/import?url=https%3A%2F%2Fexample.test%2Fr");
  await host.openLinks("sorbel://import?url=a", "sorbel://recipe/7");
  await expect.poll(() => where(page)).toBe("/recipes");
  await host.openLinks("sorbel://settings", "not a link");
  await page.waitForTimeout(200);
  expect(await where(page)).toBe("/recipes");

  await visitWithLink(page, "/groceries");
  await expect.poll(() => where(page)).toBe("/groceries");
  await host.openLinks(`sorbel://sync?sync=${b64(phrase)}`);
  await expect.poll(() => host.pendingConfirms()).toEqual([QUESTION]);
  await page.getByRole("button", { name: "Unmount handler" }).click();
  await expect.poll(() => host.listening("opened-link")).toBe(false);
  await host.answerConfirm(false);
  await host.openLinks("sorbel://recipe/1");
  await page.waitForTimeout(300);
  expect(await where(page)).toBe("/groceries");
});

test("the link the program was started with is handled once at mount", async () => {
  const browser = await launch();
  const host = await installFakeHost(browser.context, new URL(baseUrl()).origin, { startLink: "sorbel://import?url=first" });
  const page = await browser.open(`${PAGE}#/recipes`);
  await expect.poll(() => where(page)).toBe("/import?url=first");
  await page.reload();
  await page.getByRole("list", { name: "rows" }).waitFor({ state: "attached" });
  await page.evaluate(() => (location.hash = "/groceries"));
  await expect.poll(() => where(page)).toBe("/groceries");
  await page.waitForTimeout(300);
  expect(await where(page)).toBe("/groceries");
  expect(host.calls.filter((c) => c.command === "get_current")).toHaveLength(2);
});

test.each([
  { arrival: "opened while the program runs", start: false },
  { arrival: "the link the program was started with", start: true },
])("a sync link from outside ($arrival) is asked about once, never put in the address, and no keeps the data", async ({ start }) => {
  const link = `sorbel://import?sync=${b64(phrase)}`;
  const browser = await launch();
  const host = await installFakeHost(browser.context, new URL(baseUrl()).origin, start ? { startLink: link } : {});
  const page = await browser.open(`${PAGE}#/groceries`);
  await page.getByRole("list", { name: "rows" }).waitFor({ state: "attached" });
  await addRow(page, ["row 1"]);
  if (!start) {
    await expect.poll(() => host.listening("opened-link")).toBe(true);
    await host.openLinks(link);
  }
  await expect.poll(() => host.pendingConfirms()).toEqual([QUESTION]);
  expect(await where(page)).not.toContain("sync=");
  await host.answerConfirm(false);
  await expect.poll(() => where(page)).toBe("/recipes");
  // Moving on inside the page never brings the question back.
  await page.evaluate(() => (location.hash = "/groceries?x=2"));
  await expect.poll(() => where(page)).toBe("/groceries?x=2");
  await page.waitForTimeout(300);
  expect(host.calls.filter((c) => c.command === "confirm")).toHaveLength(1);
  expect(await rows(page)).toEqual(["row 1"]);
});

test("without a host the page asks in its own dialog with Cancel focused; Enter keeps the data", async () => {
  const browser = await launch();
  const page = await browser.open(`${PAGE}#/recipes`);
  await page.getByRole("list", { name: "rows" }).waitFor({ state: "attached" });
  await addRow(page, ["row 1"]);
  let nativeAsked = false;
  page.on("dialog", (dialog) => {
    nativeAsked = true;
    void dialog.dismiss();
  });
  // Put in the address while the page runs, the link is not asked about:
  // only the address the page was opened with came from outside.
  await visitWithLink(page, `/groceries?sync=${b64(phrase)}`);
  await expect.poll(() => where(page)).toContain("/groceries?sync=");
  await page.waitForTimeout(500);
  expect(await page.getByRole("alertdialog", { name: "Confirm Sync" }).count()).toBe(0);
  await page.reload();
  const question = page.getByRole("alertdialog", { name: "Confirm Sync" });
  await question.waitFor();
  await expect.poll(() => question.innerText()).toContain("This cannot be undone.");
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
  await checkpointBothSizes(page, "sync-link-question");
  await page.keyboard.press("Enter");
  await question.waitFor({ state: "detached" });
  await expect.poll(() => where(page)).toBe("/recipes");
  expect(await rows(page)).toEqual(["row 1"]);
  expect(nativeAsked).toBe(false);
});
