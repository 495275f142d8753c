// Opening the kit gallery and waiting for it to stand still, for the kit's browser tests.
import type { Page } from "playwright-core";
import { launch } from "./harness.ts";

export const GALLERY = "/test-pages/kit-gallery.html";
export const VIEWPORT_HEIGHT = 900;

export async function openGallery(opts: { width?: number; host?: "desktop" } = {}): Promise<Page> {
  const browser = await launch({ viewport: { width: opts.width ?? 1280, height: VIEWPORT_HEIGHT } });
  const page = await browser.open(opts.host ? `${GALLERY}?host=${opts.host}` : GALLERY);
  await page.locator("[data-slot=sidebar-wrapper]").waitFor();
  return page;
}

/** Waits until every finite animation and transition on the page has ended. */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
}

export function computed(page: Page, selector: string, property: string): Promise<string> {
  return page
    .locator(selector)
    .first()
    .evaluate((el, prop) => getComputedStyle(el).getPropertyValue(prop).trim(), property);
}
