// Page side of the web-extraction checks: the fixture table run by the
// browser's own parser, and the extraction benchmarks.
import { canonicalJson, EXTRACTION_FIXTURES, extractFixture, paddedFixturePage } from "../import/web-extract.fixtures.ts";
import { extractRecipeFromHtml } from "../import/web-extract.ts";

function fixtureResults(): { name: string; json: string }[] {
  return EXTRACTION_FIXTURES.map((fixture) => ({ name: fixture.name, json: canonicalJson(extractFixture(fixture)) }));
}

/** Fixture pages extracted per second, over at least `minMs`. */
function fixturesPerSecond(minMs: number): number {
  for (const fixture of EXTRACTION_FIXTURES) extractFixture(fixture);
  let done = 0;
  const start = performance.now();
  let elapsed = 0;
  do {
    for (const fixture of EXTRACTION_FIXTURES) extractFixture(fixture);
    done += EXTRACTION_FIXTURES.length;
    elapsed = performance.now() - start;
  } while (elapsed < minMs);
  return done / (elapsed / 1000);
}

/** The median time to extract a recipe from a page padded to 1 MB, and the page's source. */
function megabytePage(runs: number): { medianMs: number; bytes: number; source: string } {
  const fixture = EXTRACTION_FIXTURES.find((f) => f.expected.success && f.expected.source === "heuristic")!;
  const html = paddedFixturePage(fixture, 1024 * 1024);
  const times: number[] = [];
  let source = "";
  // Warm-up runs: the first parses also compile the extraction code.
  for (let i = 0; i < 5; i++) extractRecipeFromHtml(html);
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const result = extractRecipeFromHtml(html);
    times.push(performance.now() - start);
    source = result.success ? result.source : result.error;
  }
  times.sort((a, b) => a - b);
  return { medianMs: times[Math.floor(times.length / 2)]!, bytes: new TextEncoder().encode(html).length, source };
}

Object.assign(window, { webExtract: { fixtureResults, fixturesPerSecond, megabytePage } });
document.title = "ready";
