// Two browser profiles of one owner through the built relay, B's clock (pages
// and store worker alike) set 10 minutes behind: B receives A's recipe and
// sends its own, says what is wrong with its clock on every screen and in
// Settings, and stops saying it once the clock is set right.
import { expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { relayBuilt, startRelay } from "../store/sync/relay-fixture.ts";
import { checkpointBothSizes, launch, newProfileDir, type Browser } from "./harness.ts";

const NOTICE = "This device's clock is 10 minutes behind. Changes will sync once it is set right.";
const CLOCK_CHANNEL = "e2e-clock-offset";

type SyncHooks = {
  syncPage: {
    mnemonic(): Promise<string | null>;
    restore(phrase: string): void;
    write(titles: readonly string[]): Promise<void>;
    recipes(): Promise<{ title: string }[]>;
  };
};

/**
 * Shifts `Date` in every page of the context and in every worker its pages
 * start, by `offset` ms until a message on the clock channel sets another. The
 * monotonic clock stays true, as it does when a person sets the date wrong.
 */
async function skewClock(context: BrowserContext, offset: number): Promise<void> {
  await context.addInitScript(
    ([initial, channel]) => {
      const install = (start: number, name: string) => {
        const RealDate = Date;
        let shift = start;
        class ShiftedDate extends RealDate {
          constructor(...args: unknown[]) {
            if (args.length === 0) super(RealDate.now() + shift);
            else super(...(args as [string]));
          }
          static override now() {
            return RealDate.now() + shift;
          }
        }
        globalThis.Date = ShiftedDate as DateConstructor;
        new BroadcastChannel(name).onmessage = (event: MessageEvent<number>) => {
          shift = event.data;
        };
        return () => shift;
      };
      const current = install(initial, channel);
      const RealWorker = Worker;
      globalThis.Worker = class extends RealWorker {
        constructor(url: string | URL, options?: WorkerOptions) {
          const target = new URL(url, location.href).href;
          const shift = `(${install.toString()})(${current()}, ${JSON.stringify(channel)});`;
          const shiftUrl = URL.createObjectURL(new Blob([shift], { type: "text/javascript" }));
          // Module imports run in order: the shift is in place before the worker's own code.
          const entry = options?.type === "module" ? `import ${JSON.stringify(shiftUrl)};\nimport ${JSON.stringify(target)};` : `importScripts(${JSON.stringify(shiftUrl)}, ${JSON.stringify(target)});`;
          super(URL.createObjectURL(new Blob([entry], { type: "text/javascript" })), options);
        }
      } as typeof Worker;
    },
    [offset, CLOCK_CHANNEL] as const,
  );
}

const setClock = (page: Page, offset: number) =>
  page.evaluate(([channel, value]) => new BroadcastChannel(channel).postMessage(value), [CLOCK_CHANNEL, offset] as const);

async function useRelay(browser: Browser, url: string): Promise<void> {
  await browser.context.addInitScript((relay) => {
    if (window.location.protocol === "http:") window.localStorage.setItem("sorbel-relay-url", relay);
  }, url);
}

async function openSyncPage(browser: Browser): Promise<Page> {
  const page = await browser.open("/test-pages/sync.html");
  await page.waitForFunction(() => document.title === "ready");
  return page;
}

test.skipIf(!relayBuilt())(
  "a device whose clock is 10 minutes behind still syncs both ways, shows the clock notice and Settings says so, and the notice goes once the clock is right",
  async () => {
    const relay = await startRelay();
    try {
      const a = await launch({ profileDir: newProfileDir() });
      await useRelay(a, relay.url);
      const pageA = await openSyncPage(a);
      const phrase = await pageA.evaluate(() => (window as unknown as SyncHooks).syncPage.mnemonic());
      expect(phrase?.split(" ")).toHaveLength(24);

      const b = await launch({ profileDir: newProfileDir() });
      await useRelay(b, relay.url);
      await skewClock(b.context, -10 * 60_000);
      const restoring = await openSyncPage(b);
      await Promise.all([restoring.waitForURL((url) => url.pathname === "/"), restoring.evaluate((p) => (window as unknown as SyncHooks).syncPage.restore(p), phrase!)]);

      const pageB = await b.open("/recipes");
      await pageB.locator('[data-screen="Recipes"]').waitFor();
      const skew = await pageB.evaluate(() => Date.now() - performance.timeOrigin - performance.now());
      expect(Math.round(skew / 60_000)).toBe(-10);

      // A's recipe reaches B although B's clock is behind.
      await pageA.evaluate(() => (window as unknown as SyncHooks).syncPage.write(["Lentil soup from A"]));
      await pageB.getByText("Lentil soup from A").first().waitFor({ timeout: 20_000 });
      const notice = pageB.locator('[data-slot="sync-notice"]');
      await expect.poll(() => notice.innerText(), { timeout: 20_000 }).toContain(NOTICE);
      await checkpointBothSizes(pageB, "sync-clock-notice");

      // B's own recipe, added by a click, reaches A.
      await pageB.getByRole("button", { name: "Add Recipe" }).first().click();
      const title = pageB.locator("textarea[aria-label='Recipe Title']");
      await expect.poll(() => title.inputValue()).toBe("New Recipe");
      await title.fill("Flatbread typed on B");
      await title.press("Tab");
      await expect
        .poll(async () => (await pageA.evaluate(() => (window as unknown as SyncHooks).syncPage.recipes())).map((r) => r.title), { timeout: 20_000 })
        .toContain("Flatbread typed on B");

      // Settings says the same, with when B last synced.
      await pageB.keyboard.press("Escape");
      await pageB.getByRole("link", { name: "Settings" }).click();
      const card = pageB.locator('[data-slot="sync-status-card"]');
      await card.waitFor();
      await expect.poll(() => card.innerText()).toContain(NOTICE);
      expect(await card.innerText()).toContain("Last synced just now.");
      await checkpointBothSizes(pageB, "sync-status-clock");

      // Set right: the notice is gone within seconds, on every screen.
      await setClock(pageB, 0);
      await expect.poll(() => card.locator('[data-problem="clock"]').count(), { timeout: 15_000 }).toBe(0);
      await pageB.getByRole("link", { name: "Recipes" }).first().click();
      await pageB.locator('[data-screen="Recipes"]').waitFor();
      await pageB.getByText("Flatbread typed on B").first().waitFor();
      expect(await pageB.locator('[data-slot="sync-notice"]').count()).toBe(0);
    } finally {
      await relay.remove();
    }
  },
  180_000,
);
