// Web-page extraction in the real browser: the fixture table through
// Chromium's own HTML parser gives what it gives under jsdom.
import { expect, test } from "vitest";
import { canonicalJson, EXTRACTION_FIXTURES } from "../import/web-extract.fixtures.ts";
import { launch } from "./harness.ts";

type WebExtractPage = { webExtract: { fixtureResults(): { name: string; json: string }[] } };

test("every fixture page extracts in Chromium as the table expects", async () => {
  const browser = await launch();
  const page = await browser.open("/test-pages/web-extract.html");
  await page.waitForFunction(() => document.title === "ready");
  const results = await page.evaluate(() => (window as unknown as WebExtractPage).webExtract.fixtureResults());
  expect(results).toEqual(EXTRACTION_FIXTURES.map((fixture) => ({ name: fixture.name, json: canonicalJson(fixture.expected) })));
});
