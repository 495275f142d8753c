// The settings screen on the real store: the sync code read back from its
// picture, pairing two profiles through a fake camera and the built relay,
// camera errors, the relay fields and token, preferences, categories, image
// repair and starting fresh, with screenshots at 1280 × 800 and 390 × 844.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { relayBuilt, startRelay } from "../store/sync/relay-fixture.ts";
import { qrFilmLuma, writeQrFilm } from "./fixtures/qr-film.ts";
import { baseUrl, checkpoint, launch, newProfileDir, sharedChromium, textWasShown, watchForText, type Browser } from "./harness.ts";

const chromium = sharedChromium();
// A camera that shows a test pattern; it is used only where the context grants it.
const withCamera = sharedChromium({ args: ["--use-fake-device-for-media-stream"] });
const FAKE_CAMERA = ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"];
const SIZES = [
  { width: 1280, height: 800, layout: "wide" },
  { width: 390, height: 844, layout: "narrow" },
] as const;
const INVALID_PHRASE = "Invalid mnemonic phrase. Please check and try again.";

type Hooks = {
  __sorbelTest: {
    seedRecipes(count: number, options?: { titlePrefix?: string }): Promise<string[]>;
    storedRecipes(): Promise<{ title: string }[]>;
  };
};

async function openSettings(browser: Browser, path = "/settings"): Promise<Page> {
  const page = await browser.open(path);
  await page.locator("[data-screen=Settings]").waitFor();
  await page.waitForFunction(() => (window as unknown as Partial<Hooks>).__sorbelTest?.storedRecipes !== undefined);
  return page;
}

const seed = (page: Page, title: string) =>
  page.evaluate((t) => (window as unknown as Hooks).__sorbelTest.seedRecipes(1, { titlePrefix: t }), title);
const titles = (page: Page) => page.evaluate(async () => (await (window as unknown as Hooks).__sorbelTest.storedRecipes()).map((r) => r.title));

/** Opens "Show Mnemonic" and reads the phrase, word by word in order, once the owner is known. */
async function shownPhrase(page: Page): Promise<string> {
  const list = page.getByRole("list", { name: "Mnemonic", exact: true });
  if (!(await list.isVisible())) await page.getByRole("button", { name: "Show Mnemonic" }).click();
  const read = async () => (await list.locator("[data-slot=phrase-word]").allInnerTexts()).join(" ");
  await expect.poll(read).toMatch(/^\S+( \S+){11,}$/);
  return read();
}

async function syncLink(page: Page): Promise<string> {
  const field = page.getByRole("textbox", { name: "Sync Link", exact: true });
  if (!(await field.isVisible())) await page.getByRole("button", { name: "Show My Sync Code" }).click();
  await expect.poll(() => field.inputValue()).toMatch(/#mnemonic=/);
  return field.inputValue();
}

/**
 * Screenshots `name-1280` and `name-390`. `prepare` opens what the picture should
 * show when it is not open already (the screen keeps it across a resize);
 * `whole` adds `name-WIDTH-2`, `-3`, … down to the bottom of the screen.
 */
async function checkpoints(page: Page, name: string, prepare: () => Promise<void> = async () => {}, whole = false) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.locator(`[data-layout=${size.layout}]`).waitFor();
    await page.locator("[data-screen=Settings]").waitFor();
    await prepare();
    await page.waitForTimeout(300);
    await checkpoint(page, `${name}-${size.width}`);
    // The rest of the screen, one window height at a time, in its scrolling ancestor.
    for (let part = 2; whole; part++) {
      const moved = await page.locator("[data-screen=Settings]").evaluate((screen) => {
        let scroller = screen.parentElement;
        while (scroller !== null && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
        if (scroller === null || scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) return false;
        scroller.scrollTop += scroller.clientHeight - 80;
        return true;
      });
      if (!moved) break;
      await page.waitForTimeout(100);
      await checkpoint(page, `${name}-${size.width}-${part}`);
    }
  }
  // Back at the first size, as the test left it.
  await page.setViewportSize(SIZES[0]);
  await page.locator("[data-layout=wide]").waitFor();
  await page.locator("[data-screen=Settings]").waitFor();
  await prepare();
}

const toasts = (page: Page) => page.locator("[data-sonner-toast]").allInnerTexts();

/**
 * Notes the text of every notice as it appears in this document; the returned
 * function reads them. A notice lasts four seconds, which a busy machine can
 * spend on a few clicks, so sampling the screen afterwards could miss it.
 */
async function recordToasts(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen = new WeakSet<Element>();
    const texts: string[] = [];
    (window as unknown as { toastsShown: string[] }).toastsShown = texts;
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll("[data-sonner-toast]")) {
        if (seen.has(toast)) continue;
        seen.add(toast);
        texts.push((toast as HTMLElement).innerText);
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
  return () => page.evaluate(() => [...(window as unknown as { toastsShown: string[] }).toastsShown]);
}

/** Every console line of every page and worker of the browser, whatever its level. */
function recordConsole(browser: Browser): string[] {
  const lines: string[] = [];
  const watch = (page: Page) => {
    page.on("console", (m) => lines.push(m.text()));
    page.on("worker", (w) => w.on("console", (m) => lines.push(m.text())));
  };
  browser.context.pages().forEach(watch);
  browser.context.on("page", watch);
  return lines;
}

/** Where a secret must never be: the address, the history entry and the saved location. */
const visibleState = (page: Page) =>
  page.evaluate(() => JSON.stringify([location.href, history.state, localStorage.getItem("sorbel-nav-state")]));

async function useRelay(browser: Browser, url: string) {
  await browser.context.addInitScript((u) => {
    if (location.protocol === "http:" && localStorage.getItem("sorbel-relay-url") === null) localStorage.setItem("sorbel-relay-url", u);
  }, url);
}

test("the screen in order, sections closed; the sync code's picture reads back as the link, and copying marks its own button", async () => {
  const browser = await chromium.launch();
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: baseUrl() });
  const page = await openSettings(browser);
  expect(await page.getByRole("heading", { level: 1 }).innerText()).toBe("Settings");
  expect(await page.getByText("Manage your sync settings and data").isVisible()).toBe(true);
  expect(await page.locator("[data-slot=card-title]").allInnerTexts()).toEqual([
    "Sync Devices",
    "Sync Status",
    "Relay Server",
    "Preferences",
    "Categories",
    "Import Recipes",
    "Fix Image Sync",
    "Danger Zone",
  ]);
  expect(await page.locator("[data-slot=collapsible-trigger]").evaluateAll((els) => els.map((el) => el.getAttribute("aria-expanded")))).toEqual([
    "false",
    "false",
    "false",
  ]);
  expect(await page.getByLabel("Token").getAttribute("type")).toBe("password");
  expect(await page.getByLabel("Relay URL").getAttribute("placeholder")).toMatch(/^wss:\/\//);
  await checkpoints(page, "settings-screen", async () => {}, true);

  await checkpoints(page, "settings-sync-code", async () => void (await syncLink(page)));
  const link = await syncLink(page);
  const phrase = await shownPhrase(page);
  expect(phrase.split(" ")).toHaveLength(24);
  expect(link).toBe(`https://sorbel.app/sync#mnemonic=${Buffer.from(phrase).toString("base64")}`);
  // All 24 words, wrapped and numbered, drawn whole inside the card and the window.
  await checkpoints(page, "settings-phrase", async () => {
    expect(await shownPhrase(page)).toBe(phrase);
    const cut = await page.getByRole("list", { name: "Mnemonic", exact: true }).evaluate((list) => {
      const box = list.getBoundingClientRect();
      return [...list.querySelectorAll<HTMLElement>("[data-slot=phrase-word]")]
        .filter((word) => {
          const r = word.getBoundingClientRect();
          return r.width === 0 || r.left < box.left || r.right > box.right || r.right > window.innerWidth || word.scrollWidth > word.clientWidth;
        })
        .map((word) => word.innerText);
    });
    expect(cut).toEqual([]);
    expect(await page.getByRole("list", { name: "Mnemonic", exact: true }).locator("li").allInnerTexts()).toHaveLength(24);
  });
  await page.getByRole("button", { name: "Show Mnemonic" }).click();
  // The change of layout drew the screen anew, its sections closed.
  await syncLink(page);

  const picture = join(newProfileDir(), "qr.png");
  await page.locator("[data-slot=sync-qr-code]").screenshot({ path: picture });
  expect(execFileSync("zbarimg", ["--raw", "-q", picture], { encoding: "utf8" }).trim()).toBe(link);

  // The link's field selects all of itself on a click.
  const field = page.getByRole("textbox", { name: "Sync Link", exact: true });
  await field.click();
  expect(await field.evaluate((el: HTMLInputElement) => [el.selectionStart, el.selectionEnd])).toEqual([0, link.length]);

  await page.getByRole("button", { name: "Copy sync link" }).click();
  await page.getByText("Copied to clipboard").waitFor();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(link);
  const marks = () =>
    Promise.all(["Copy sync link", "Copy mnemonic"].map((name) => page.getByRole("button", { name }).locator("svg").getAttribute("class")));
  await page.getByRole("button", { name: "Show Mnemonic" }).click();
  const [linkMark, phraseMark] = await marks();
  expect([linkMark, phraseMark].map((c) => /lucide-check/.test(c ?? ""))).toEqual([true, false]);
  await expect.poll(async () => /lucide-check/.test((await marks())[0] ?? ""), { timeout: 4000 }).toBe(false);
});

test.skipIf(!relayBuilt())(
  "a second profile scans the first one's code with a fake camera, confirms, and after the reload lists its recipe",
  async () => {
    const relay = await startRelay();
    try {
      const a = await launch({ profileDir: newProfileDir() });
      await useRelay(a, relay.url);
      const pageA = await openSettings(a);
      await seed(pageA, "From A");
      const link = await syncLink(pageA);
      const phrase = await shownPhrase(pageA);

      // The camera film: A's QR code on white, drawn by the page from the code it shows.
      const luma = await pageA.evaluate(qrFilmLuma, "[data-slot=sync-qr-code] svg");
      const film = join(newProfileDir(), "qr.y4m");
      writeQrFilm(film, luma);

      const b = await launch({ profileDir: newProfileDir(), args: [...FAKE_CAMERA, `--use-file-for-fake-video-capture=${film}`] });
      await useRelay(b, relay.url);
      const requested: string[] = [];
      b.context.on("request", (r) => requested.push(r.url()));
      const lines = recordConsole(b);
      // The overlay lasts only until the reload: noted from inside the page as it appears.
      const overlays: string[] = [];
      await b.context.exposeBinding("noteOverlay", (_source, text: string) => void overlays.push(text));
      await b.context.addInitScript(() => {
        new MutationObserver(() => {
          const status = document.querySelector("[role=status]");
          if (status?.textContent?.includes("Syncing your data...")) (window as unknown as { noteOverlay(t: string): void }).noteOverlay(status.textContent);
        }).observe(document, { subtree: true, childList: true });
      });
      let pageB = await openSettings(b);
      await seed(pageB, "Only on B");
      await pageB.getByRole("button", { name: "Scan QR Code from Another Device" }).click();
      const confirm = pageB.getByRole("alertdialog");
      await confirm.waitFor();
      expect(await confirm.getByRole("heading").innerText()).toBe("Confirm Sync");
      expect(await pageB.getByRole("dialog", { name: "Scan QR Code" }).count()).toBe(0);
      await checkpoint(pageB, "settings-confirm-sync-scanned-1280");

      await Promise.all([pageB.waitForURL((url) => url.pathname === "/"), confirm.getByRole("button", { name: "Sync Now" }).click()]);
      expect(overlays[0]).toBe("Syncing your data...Please don't close the app");
      pageB = await openSettings(b);
      expect(await shownPhrase(pageB)).toBe(phrase);
      await expect.poll(() => titles(pageB), { timeout: 20_000 }).toEqual(["From A 0"]);

      // The decoder came from our own origin; the phrase went nowhere it must not.
      expect(requested.filter((u) => u.includes("zxing")).every((u) => u.startsWith(baseUrl()))).toBe(true);
      expect(requested.some((u) => u.includes("zxing_reader") && u.endsWith(".wasm"))).toBe(true);
      // Besides the relay's clock, which is asked with no query at all.
      const relayClock = `${relay.url.replace(/^ws:/, "http:")}/time`;
      expect(requested.filter((u) => !u.startsWith(baseUrl()) && !u.startsWith("data:") && !u.startsWith("blob:") && u !== relayClock)).toEqual([]);
      const code = link.split("#mnemonic=")[1]!;
      for (const secret of [phrase, code, phrase.split(" ").slice(0, 3).join(" ")]) {
        expect(await visibleState(pageB)).not.toContain(secret);
        expect(lines.filter((l) => l.includes(secret) || l.includes(code))).toEqual([]);
      }
    } finally {
      await relay.remove();
    }
  },
  180_000,
);

test("Cancel ends the camera's tracks; a typed phrase that is not valid is refused before any question, and the data stay", async () => {
  const browser = await withCamera.launch();
  await browser.context.grantPermissions(["camera"], { origin: baseUrl() });
  await browser.context.addInitScript(() => {
    if (navigator.mediaDevices === undefined) return;
    const streams: MediaStream[] = [];
    const get = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (constraints) => {
      const stream = await get(constraints);
      streams.push(stream);
      return stream;
    };
    Object.assign(window, { cameraStreams: streams });
  });
  const page = await openSettings(browser);
  await seed(page, "Kept");
  const phrase = await shownPhrase(page);

  await page.getByRole("button", { name: "Scan QR Code from Another Device" }).click();
  const scanner = page.getByRole("dialog", { name: "Scan QR Code" });
  await page.locator("#qr-reader video").waitFor();
  await expect.poll(() => page.evaluate(() => (document.querySelector("#qr-reader video") as HTMLVideoElement).readyState)).toBeGreaterThan(1);
  // The notice goes once the scanner reports it runs, a moment after the first frames.
  await expect.poll(() => scanner.getByText("Starting camera...").count()).toBe(0);
  const facing = await page.evaluate(() => (window as unknown as { cameraStreams: MediaStream[] }).cameraStreams.length);
  expect(facing).toBe(1);
  await scanner.getByRole("button", { name: "Cancel" }).click();
  await scanner.waitFor({ state: "detached" });
  expect(await page.evaluate(() => (window as unknown as { cameraStreams: MediaStream[] }).cameraStreams.flatMap((s) => s.getTracks().map((t) => t.readyState)))).toEqual([
    "ended",
  ]);

  const typed = page.getByPlaceholder("Enter mnemonic phrase...");
  const submit = page.getByRole("button", { name: "Sync with this Mnemonic" });
  const eleven = ` ${phrase.split(" ").slice(0, 11).join(" ")} `;
  // 24 words of the list whose checksum is wrong (all-zero entropy ends in "art").
  const badChecksum = Array(24).fill("abandon").join(" ");
  await page.getByRole("button", { name: "Enter Mnemonic Manually" }).click();
  await typed.fill("   ");
  expect(await submit.isDisabled()).toBe(true);
  for (const wrong of [eleven, badChecksum]) {
    await typed.fill(wrong);
    await submit.click();
    // Refused at once, without the "cannot be undone" question first.
    await page.getByText(INVALID_PHRASE).first().waitFor();
    expect(await page.getByRole("alertdialog").count()).toBe(0);
  }
  // A phrase the restore takes is asked about; Cancel keeps everything.
  await checkpoints(page, "settings-confirm-sync", async () => {
    if ((await page.getByRole("alertdialog").count()) > 0) return;
    if ((await typed.count()) === 0) await page.getByRole("button", { name: "Enter Mnemonic Manually" }).click();
    await typed.fill(phrase);
    await submit.click();
    await page.getByRole("alertdialog").waitFor();
  });
  await page.getByRole("alertdialog").getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("alertdialog").waitFor({ state: "detached" });
  expect(await page.getByText("Syncing your data...").count()).toBe(0);
  expect(await titles(page)).toEqual(["Kept 0"]);
  expect(await shownPhrase(page)).toBe(phrase);
  expect(await visibleState(page)).not.toContain(phrase.split(" ").slice(0, 11).join(" "));
});

test.each([
  ["a denied camera", withCamera, "Camera permission denied. Please allow camera access.", "settings-scanner-error"],
  ["no camera at all", chromium, "No camera found. Please use a device with a camera.", null],
])("%s is told inside the scanner, and Try Again starts the camera again", async (_case, shared, text, shot) => {
  const browser = await shared.launch();
  await browser.context.addInitScript(() => {
    if (navigator.mediaDevices === undefined) return;
    const calls: number[] = [];
    const get = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = (constraints) => {
      calls.push(performance.now());
      return get(constraints);
    };
    Object.assign(window, { cameraCalls: calls });
  });
  const page = await openSettings(browser);
  const scanner = page.getByRole("dialog", { name: "Scan QR Code" });
  const openScanner = async () => {
    if ((await scanner.count()) === 0) await page.getByRole("button", { name: "Scan QR Code from Another Device" }).click();
    await scanner.getByText(text).waitFor();
  };
  await openScanner();
  expect(await scanner.getByRole("button", { name: "Close" }).count()).toBe(0);
  if (shot !== null) await checkpoints(page, shot, openScanner);
  const calls = () => page.evaluate(() => (window as unknown as { cameraCalls: number[] }).cameraCalls);
  const before = (await calls()).length;
  const clicked = await page.evaluate(() => performance.now());
  await scanner.getByRole("button", { name: "Try Again" }).click();
  await expect.poll(async () => (await calls()).length).toBe(before + 1);
  const again = (await calls())[before]!;
  // Not before the dialog has had its time to close; how soon after is the unit test's to check.
  expect(again - clicked).toBeGreaterThanOrEqual(250);
  await scanner.getByText(text).waitFor();
});

test.skipIf(!relayBuilt())("a saved token reaches a relay that asks for it and is in no console line or page text; a blank address removes the key", async () => {
  const token = "t0ken-for-the-relay-42";
  const relay = await startRelay({ token });
  try {
    const browser = await launch();
    const lines = recordConsole(browser);
    const notice = "Relay settings saved. Reloading...";
    await watchForText(browser.context, notice);
    const page = await openSettings(browser);
    await page.getByLabel("Relay URL").fill(`  ${relay.url}  `);
    await page.getByLabel("Token").fill(token);
    const loaded = page.waitForEvent("load");
    await page.getByRole("button", { name: "Save & Reconnect" }).click();
    const saved = Date.now();
    await loaded;
    // Shown for the moment before the reload, which a poll on a busy machine may miss.
    expect(await textWasShown(page, notice)).toBe(true);
    expect(Date.now() - saved).toBeGreaterThanOrEqual(450);
    await page.locator("[data-screen=Settings]").waitFor();
    expect(await page.evaluate(() => [localStorage.getItem("sorbel-relay-url"), localStorage.getItem("sorbel-relay-token")])).toEqual([relay.url, token]);
    // Behind a token the relay tells its counts only to those who give it.
    const health = async () =>
      (await (await fetch(`http://127.0.0.1:${relay.port}/health?token=${encodeURIComponent(token)}`)).json()) as { connections: number; subscriptions: number };
    await expect.poll(async () => (await health()).subscriptions, { timeout: 15_000 }).toBeGreaterThan(0);

    // The fields show what is stored; the token stays masked.
    expect(await page.getByLabel("Relay URL").inputValue()).toBe(relay.url);
    expect(await page.getByLabel("Token").getAttribute("type")).toBe("password");
    expect(await page.evaluate(() => document.body.innerText)).not.toContain(token);
    expect(lines.filter((l) => l.includes(token))).toEqual([]);

    await page.getByLabel("Relay URL").fill("   ");
    await page.getByLabel("Token").fill("");
    const reloaded = page.waitForEvent("load");
    await page.getByRole("button", { name: "Save & Reconnect" }).click();
    await reloaded;
    expect(await page.evaluate(() => [localStorage.getItem("sorbel-relay-url"), localStorage.getItem("sorbel-relay-token")])).toEqual([null, null]);
    await expect.poll(async () => (await health()).connections, { timeout: 15_000 }).toBe(0);
    expect(lines.filter((l) => l.includes(token))).toEqual([]);
  } finally {
    await relay.remove();
  }
});

test("preferences are stored and only the units show a notice", async () => {
  const browser = await chromium.launch();
  const page = await openSettings(browser);
  const shown = await recordToasts(page);
  await page.getByRole("combobox", { name: "Measurement Units" }).click();
  await page.getByRole("option", { name: "Metric" }).click();
  await page.getByText("Units set to metric").waitFor();
  for (const name of ["Inline Ingredient Quantities", "Import Ratings", 'Trim "Recipe" from Names']) await page.getByLabel(name, { exact: true }).click();
  const stored = () =>
    page.evaluate(() =>
      ["sorbel-measurement-system", "sorbel-cooking-inline-units", "sorbel-import-ratings", "sorbel-trim-recipe-from-name"].map((k) => localStorage.getItem(k)),
    );
  expect(await stored()).toEqual(["metric", "false", "false", "true"]);
  await page.waitForTimeout(300);
  expect(await shown()).toEqual(["Units set to metric"]);

  // Read once on entry: a new visit shows what was stored.
  await page.reload();
  await page.locator("[data-screen=Settings]").waitFor();
  expect(await page.getByRole("combobox", { name: "Measurement Units" }).innerText()).toBe("Metric");
  expect(await page.getByLabel("Import Ratings", { exact: true }).getAttribute("aria-checked")).toBe("false");
});

test("categories: created by Enter and by the button, a child indented under its parent, a root again when the parent goes, a name too long refused", async () => {
  const browser = await chromium.launch();
  const page = await openSettings(browser);
  await page.getByText("No categories yet. Create your first one below.").waitFor();
  const name = page.getByPlaceholder("Category name...");
  const plus = page.getByRole("button", { name: "Create category" });
  expect(await plus.isDisabled()).toBe(true);
  await name.fill("  Baking  ");
  await name.press("Enter");
  await page.getByText('Category "Baking" created').waitFor();
  expect(await name.inputValue()).toBe("");

  await page.getByRole("combobox", { name: "Parent category" }).click();
  expect(await page.getByRole("option").allInnerTexts()).toEqual(["No parent (top level)", "Baking"]);
  await page.getByRole("option", { name: "Baking" }).click();
  await name.fill("Bread");
  await plus.click();
  await page.getByText('Category "Bread" created').waitFor();
  expect(await page.getByRole("combobox", { name: "Parent category" }).innerText()).toBe("Parent category (optional)");
  const rows = page.locator("[data-slot=category-row]");
  await expect.poll(() => rows.count()).toBe(2);
  const indents = () => rows.evaluateAll((els) => els.map((el) => `${el.textContent}:${getComputedStyle(el).paddingLeft}`));
  expect(await indents()).toEqual(["Baking:12px", "Bread:28px"]);

  // The delete button shows only while its row is hovered.
  const remove = page.getByRole("button", { name: "Delete Baking" });
  const opacity = () => remove.evaluate((el) => getComputedStyle(el).opacity);
  await page.getByRole("heading", { level: 1 }).hover();
  expect(await opacity()).toBe("0");
  await rows.first().hover();
  await expect.poll(opacity).toBe("1");
  await remove.click();
  await expect.poll(indents).toEqual(["Bread:12px"]);

  const before = await toasts(page);
  const long = "x".repeat(1001);
  await name.fill(long);
  await name.press("Enter");
  await page.waitForTimeout(300);
  expect(await name.inputValue()).toBe(long);
  expect(await rows.allInnerTexts()).toEqual(["Bread"]);
  expect((await toasts(page)).filter((t) => !before.includes(t))).toEqual([]);
});

test("image repair: nothing to do, then one oversized picture from another device recompressed", async () => {
  const browser = await chromium.launch();
  const page = await openSettings(browser);
  const button = page.getByRole("button", { name: "Optimize Images for Sync" });
  await button.click();
  await page.getByText("All images are already optimized for sync.").waitFor();

  // A picture over the threshold arrives as a peer's change would: straight to the store worker.
  const [recipeId] = await seed(page, "With photo");
  await page.evaluate(async (relationId) => {
    const canvas = new OffscreenCanvas(800, 600);
    const g = canvas.getContext("2d")!;
    g.fillStyle = "#c84";
    g.fillRect(0, 0, 800, 600);
    const jpeg = new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg" })).arrayBuffer());
    const padded = new Uint8Array(3_100_000);
    padded.set(jpeg);
    let text = "";
    for (let i = 0; i < padded.length; i += 0x8000) text += String.fromCharCode(...padded.subarray(i, i + 0x8000));
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    const id = btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    const channel = new BroadcastChannel("quenli-sharedwebworker-Quenli");
    channel.postMessage({
      type: "to-worker",
      message: {
        type: "mutate",
        tabId: "peer",
        changes: [{ table: "images", id, values: { relation: "recipes", relationId, image: `data:image/jpeg;base64,${btoa(text)}`, sortOrder: 0 }, isInsert: true, isDelete: null }],
        onCompleteIds: [],
        subscribedQueries: [],
      },
    });
    channel.close();
  }, recipeId!);
  await page.waitForTimeout(1000);
  await button.click();
  await page.getByText("Recompressed 1 image.").waitFor({ timeout: 20_000 });
  expect(await button.isEnabled()).toBe(true);
  await page.getByRole("button", { name: "Optimize Images for Sync" }).click();
  await expect.poll(() => page.getByText("All images are already optimized for sync.").count()).toBeGreaterThan(0);
});

test("Start Fresh: Cancel keeps everything; confirmed, a new phrase and no recipes", async () => {
  const browser = await launch();
  const page = await openSettings(browser);
  await seed(page, "Old");
  const phrase = await shownPhrase(page);
  const start = page.getByRole("button", { name: "Start Fresh" });
  const alert = page.getByRole("alertdialog");
  await checkpoints(page, "settings-start-fresh", async () => {
    if ((await alert.count()) > 0) return;
    await start.click();
    await alert.waitFor();
  });
  expect(await alert.getByRole("heading").innerText()).toBe("Start with a new account?");
  await alert.getByRole("button", { name: "Cancel" }).click();
  await alert.waitFor({ state: "detached" });
  expect(await titles(page)).toEqual(["Old 0"]);

  await start.click();
  await Promise.all([page.waitForURL((url) => url.pathname === "/"), alert.getByRole("button", { name: "Start Fresh" }).click()]);
  const fresh = await openSettings(browser);
  const next = await shownPhrase(fresh);
  expect(next).not.toBe(phrase);
  expect(next.split(" ")).toHaveLength(24);
  expect(await titles(fresh)).toEqual([]);
});
