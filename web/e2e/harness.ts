// Browser test harness: Debian's Chromium driven by playwright-core, a fresh
// profile per launch unless a test hands one over, console errors fail the test.
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, inject, onTestFinished, expect } from "vitest";

export const CHROMIUM = "/usr/bin/chromium";
export const ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
const SCREENSHOTS = resolve(import.meta.dirname, "screenshots");

export function baseUrl(): string {
  return inject("baseUrl");
}

export function newProfileDir(): string {
  const dir = mkdtempSync(join(tmpdir(), "sorbel-e2e-"));
  onTestFinished(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export type Browser = {
  context: BrowserContext;
  /** Opens a path of the test build; console errors and uncaught exceptions are collected. */
  open(path: string): Promise<Page>;
  /** Errors seen so far on every page and worker of this launch. */
  errors: string[];
  /** Declares console errors the test provokes on purpose; they do not fail it. */
  expectErrors(...patterns: RegExp[]): void;
  close(): Promise<void>;
};

export type LaunchOptions = {
  profileDir?: string;
  viewport?: { width: number; height: number };
  /** The pages' time zone, an IANA name (default: the machine's). */
  timezoneId?: string;
  /** Further Chromium arguments (a fake camera, for one). */
  args?: readonly string[];
};

/** Launches Chromium on `profileDir` (fresh when omitted); closed when the test ends. */
export async function launch(opts: LaunchOptions = {}): Promise<Browser> {
  const profile = opts.profileDir ?? newProfileDir();
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...ARGS, ...(opts.args ?? [])],
    viewport: opts.viewport ?? { width: 1280, height: 800 },
    ...(opts.timezoneId === undefined ? {} : { timezoneId: opts.timezoneId }),
  });
  return watchContext(context);
}

export type SharedLaunchOptions = {
  viewport?: { width: number; height: number };
  /** A touch screen: taps sent through the protocol also click, as on a phone. */
  hasTouch?: boolean;
};

/**
 * One Chromium for the whole file, started on first use and closed after the
 * file's last test; each `launch` is a fresh context of it (its own storage),
 * closed when the test ends.
 */
export function sharedChromium(shared: { readonly args?: readonly string[] } = {}): { launch(opts?: SharedLaunchOptions): Promise<Browser> } {
  let started: ReturnType<typeof chromium.launch> | undefined;
  afterAll(async () => {
    if (started !== undefined) await (await started).close();
  });
  return {
    async launch(opts = {}) {
      started ??= chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...ARGS, ...(shared.args ?? [])] });
      const context = await (await started).newContext({ viewport: opts.viewport ?? { width: 1280, height: 800 }, hasTouch: opts.hasTouch ?? false });
      return watchContext(context);
    },
  };
}

function watchContext(context: BrowserContext): Browser {
  const errors: string[] = [];
  const watch = (page: Page) => {
    page.on("console", (msg) => {
      if (msg.type() === "error") errors.push(`console: ${msg.text()}`);
    });
    page.on("pageerror", (err) => errors.push(`page: ${err.message}`));
    page.on("worker", (worker) => {
      worker.on("console", (msg) => {
        if (msg.type() === "error") errors.push(`worker console: ${msg.text()}`);
      });
    });
  };
  context.pages().forEach(watch);
  context.on("page", watch);
  let closed = false;
  const expected: RegExp[] = [];
  const browser: Browser = {
    context,
    errors,
    expectErrors: (...patterns) => void expected.push(...patterns),
    async open(path) {
      const page = context.pages()[0] ?? (await context.newPage());
      await page.goto(new URL(path, baseUrl()).href);
      return page;
    },
    async close() {
      if (closed) return;
      closed = true;
      await context.close();
    },
  };
  onTestFinished(async () => {
    await browser.close();
    const unexpected = errors.filter((e) => !expected.some((p) => p.test(e)));
    expect(unexpected, "console errors during the test").toEqual([]);
  });
  return browser;
}

/** Saves a screenshot of a named checkpoint for a person to look at (git-ignored). */
export async function checkpoint(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`), fullPage: true });
}

/** Checkpoints `name-1280` and `name-390`: the page at 1280 × 800, then at 390 × 844, then back. */
export async function checkpointBothSizes(page: Page, name: string): Promise<void> {
  await page.waitForTimeout(250); // opening animations and width transitions
  await checkpoint(page, `${name}-1280`);
  await page.setViewportSize({ width: 390, height: 844 });
  await checkpoint(page, `${name}-390`);
  await page.setViewportSize({ width: 1280, height: 800 });
}

/**
 * Notes in the tab's session storage whenever `text` is on screen, so a notice
 * shown for a moment before the page reloads itself is not missed by polling.
 * Read it with `textWasShown`.
 */
export async function watchForText(context: BrowserContext, text: string): Promise<void> {
  await context.addInitScript((t) => {
    const look = () => {
      if (document.body?.textContent?.includes(t)) sessionStorage.setItem(`shown:${t}`, "1");
    };
    new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
  }, text);
}

/** Whether `text` was on screen in this tab since `watchForText`; false while the page is between documents. */
export async function textWasShown(page: Page, text: string): Promise<boolean> {
  return page.evaluate((t) => sessionStorage.getItem(`shown:${t}`) === "1", text).catch(() => false);
}

/** A row the page's store hook writes as this device's own change. */
export type TestWrite = { op: "insert" | "update"; table: string; row: Record<string, unknown> };
export type TestWindow = { __sorbelTest: { writeRows(writes: TestWrite[]): Promise<string[]> } };

/** Waits until the page's store hook is in place. */
export async function waitForTestWrites(page: Page): Promise<void> {
  await page.waitForFunction(() => (window as unknown as Partial<TestWindow>).__sorbelTest?.writeRows !== undefined);
}
