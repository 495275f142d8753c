// Web-page recipe extraction in headless Chromium: the fixture table's pages
// per second, and one fixture page padded to 1 MB with navigation, scripts and
// comments in the mix of a large blog page (median of 31 runs after 5 warm-up
// runs). Prints "name: value unit" lines.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

type WebExtractPage = {
  webExtract: {
    fixturesPerSecond(minMs: number): number;
    megabytePage(runs: number): { medianMs: number; bytes: number; source: string };
  };
};

async function main(): Promise<void> {
  const { perSecond, megabyte } = await withBenchPage("/test-pages/web-extract.html", async (page) => ({
    perSecond: await page.evaluate((n) => (window as unknown as WebExtractPage).webExtract.fixturesPerSecond(n), sized(1_000, 5)),
    megabyte: await page.evaluate((runs) => (window as unknown as WebExtractPage).webExtract.megabytePage(runs), sized(31, 1)),
  }));
  if (megabyte.source !== "heuristic") throw new Error(`the padded page gave ${megabyte.source}`);
  console.log(`web-extract-fixtures: ${Math.round(perSecond)} pages/s`);
  console.log(`web-extract-1mb: ${megabyte.medianMs.toFixed(1)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
