// The two type families come with the interface: with every request outside the
// page's own origin refused, as on a machine without a network, headings are
// drawn in Fraunces and text in DM Sans, fetched from the origin only.
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { baseUrl, checkpoint, checkpointBothSizes, sharedChromium } from "./harness.ts";

const chromium = sharedChromium();
const SIZES = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
] as const;

type Drawn = { family: string; check: boolean; differs: boolean };

/** The element's computed family, and whether `face` is loaded and draws its text differently from a plain fallback. */
const drawnIn = (page: Page, selector: string, face: string): Promise<Drawn> =>
  page.locator(selector).first().evaluate(async (el, family) => {
    const style = getComputedStyle(el);
    const text = el.textContent ?? "";
    const wanted = `${style.fontStyle} ${style.fontWeight} 40px "${family}"`;
    await document.fonts.load(wanted, text);
    const canvas = document.createElement("canvas").getContext("2d")!;
    const width = (font: string) => {
      canvas.font = font;
      return canvas.measureText(text).width;
    };
    return {
      family: style.fontFamily,
      check: document.fonts.check(wanted, text),
      // Measured against a face that is surely not it: equal widths would mean the fallback drew it.
      differs: Math.abs(width(`${wanted}, monospace`) - width(`${style.fontStyle} ${style.fontWeight} 40px monospace`)) > 1,
    };
  }, face);

test.each(SIZES)("offline at $width px: the recipes heading in Fraunces and the text in DM Sans, from the page's own origin", async (size) => {
  const browser = await chromium.launch({ viewport: size });
  const origin = new URL(baseUrl()).origin;
  const refused: string[] = [];
  await browser.context.route(
    (url) => url.origin !== origin && url.protocol !== "data:" && url.protocol !== "blob:",
    (route) => {
      refused.push(route.request().url());
      return route.abort("internetdisconnected");
    },
  );
  const page = await browser.open("/recipes");
  await page.getByRole("heading", { name: "All Recipes" }).waitFor();

  const heading = await drawnIn(page, "h1", "Fraunces");
  expect(heading.family).toMatch(/^"?Fraunces"?, Georgia, serif$/);
  expect([heading.check, heading.differs]).toEqual([true, true]);
  const body = await drawnIn(page, "[data-slot=recipe-count]", "DM Sans");
  expect(body.family).toMatch(/^"?DM Sans"?, system-ui, sans-serif$/);
  expect([body.check, body.differs]).toEqual([true, true]);

  const fonts = await page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .map((entry) => entry.name)
      .filter((name) => /\.woff2($|\?)/.test(name)),
  );
  expect(fonts.length).toBeGreaterThan(0);
  expect(fonts.every((name) => name.startsWith(`${origin}/`))).toBe(true);
  expect(refused).toEqual([]);
  await checkpoint(page, `fonts-offline-${size.width}`);
});

test("serif text that is no heading is drawn in Fraunces too: a card title and the sheet's title field", async () => {
  const browser = await chromium.launch();
  const page = await browser.open("/recipes");
  await page.waitForFunction(() => (window as unknown as { __sorbelProbe?: unknown }).__sorbelProbe !== undefined);
  const [id] = await page.evaluate(() =>
    (window as unknown as { __sorbelTest: { seedRecipes(n: number, o: object): Promise<string[]> } }).__sorbelTest.seedRecipes(1, { titlePrefix: "Bœuf bourguignon" }),
  );
  await page.goto(new URL(`/recipes?recipeId=${id}`, baseUrl()).href);
  const field = await drawnIn(page, "[data-slot=recipe-editor] textarea[aria-label='Recipe Title']", "Fraunces");
  expect(field.family).toMatch(/^"?Fraunces"?, Georgia, serif$/);
  expect([field.check, field.differs]).toEqual([true, true]);
  const serifUtility = await page.locator(".font-serif").evaluateAll((els) => [...new Set(els.map((el) => getComputedStyle(el).fontFamily))]);
  expect(serifUtility).toEqual([expect.stringMatching(/^"?Fraunces"?, Georgia, serif$/)]);
  await checkpointBothSizes(page, "fonts-serif-title-field");
});

test("after the first screen, every declared weight and style of both families is loaded for Latin text without any text asking for it", async () => {
  const browser = await chromium.launch();
  const page = await browser.open("/recipes");
  await page.getByRole("heading", { name: "All Recipes" }).waitFor();
  const unloaded = () =>
    page.evaluate(() => {
      const fonts = new Set([...document.fonts].map((face) => `${face.style} ${face.weight} 16px "${face.family.replace(/^"|"$/g, "")}"`));
      return [...fonts].filter((font) => !document.fonts.check(font, "A"));
    });
  // The recipes screen itself draws only some of them.
  await expect.poll(unloaded, { timeout: 20_000 }).toEqual([]);
  const families = await page.evaluate(() => [...new Set([...document.fonts].map((face) => face.family.replace(/^"|"$/g, "")))].sort());
  expect(families).toEqual(["DM Sans", "Fraunces"]);
});
