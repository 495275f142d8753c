// A 12-megapixel photo file to its stored picture row in Chromium, against the
// image-element and toDataURL route in the same run, and the stored size.
import { readFileSync } from "node:fs";
import { withBenchPage } from "./browser.ts";
import { ensureImageFixtures, PHOTO } from "../web/e2e/fixtures/images.ts";
import { sized } from "./quick.ts";

const RUNS = Number(process.env.BENCH_RUNS ?? sized(5, 1));

async function main(): Promise<void> {
  await ensureImageFixtures();
  const photo = readFileSync(PHOTO).toString("base64");
  const result = await withBenchPage("/test-pages/image-bench.html", async (page) =>
    (await page.evaluate(
      ([base64, runs]) => (window as unknown as { imageBench(b: string, r: number): Promise<unknown> }).imageBench(base64, runs),
      [photo, RUNS] as const,
    )) as { storeMs: number; elementMs: number; length: number; step: string },
  );
  console.log(`image-12mp-store (goal 500): ${result.storeMs.toFixed(0)} ms`);
  console.log(`image-12mp-element-route: ${result.elementMs.toFixed(0)} ms`);
  console.log(`image-12mp-store-vs-element-route: ${(result.storeMs / result.elementMs).toFixed(2)} ratio`);
  console.log(`image-12mp-stored: ${result.length} bytes`);
  console.log(`image-12mp-stored-step: ${result.step.split(" ")[0]} px (quality ${result.step.split(" ").pop()})`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
