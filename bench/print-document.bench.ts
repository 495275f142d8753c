// The recipe print page in Chromium: a 50 KB method sanitised, the document built
// and written into a blank window, median of 30 runs, and the sanitiser's share.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

async function main(): Promise<void> {
  const result = await withBenchPage("/test-pages/print-bench.html", (page) =>
    page.evaluate(
      (request) => (window as unknown as { printBench(r: unknown): Promise<{ median: number; p95: number; sanitize: number; bytes: number }> }).printBench(request),
      { kb: 50, runs: sized(30, 2) },
    ),
  );
  if (result.bytes < 50 * 1024) throw new Error(`the method is only ${result.bytes} bytes`);
  console.log(`print-document-build-50kb (goal 30): ${result.median.toFixed(1)} ms`);
  console.log(`print-document-build-50kb-p95: ${result.p95.toFixed(1)} ms`);
  console.log(`print-document-sanitize-50kb: ${result.sanitize.toFixed(1)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
