// The magazines in Chromium over 10,000 recipe summaries: one 2 s re-read with
// 20 smart magazine cards and the generated list shown, from its start to the
// end of the renders it causes when a recipe changed (and the renders of a
// re-read that finds nothing new); and the reader dragged by touch across 100
// recipes, the p95 of its frames and the renders during the drags.
import { withBenchPage } from "./browser.ts";
import { sized } from "./quick.ts";

type Tick = { p50: number; p95: number; idleP50: number; idleRenders: number };
type Reader = { p95: number; p50: number; dragRenders: number; reached: number };

async function main(): Promise<void> {
  const { tick, reader } = await withBenchPage("/test-pages/magazine-bench.html", async (page) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    const tick = (await page.evaluate((r) => (window as unknown as { magazineTickBench(r: unknown): Promise<unknown> }).magazineTickBench(r), {
      summaries: sized(10_000, 100),
      ticks: sized(30, 3),
    })) as Tick;
    const reader = (await page.evaluate((r) => (window as unknown as { magazineReaderBench(r: unknown): Promise<unknown> }).magazineReaderBench(r), {
      recipes: sized(100, 10),
    })) as Reader;
    return { tick, reader };
  });
  console.log(`magazines_tick_10k: ${tick.p50.toFixed(1)} ms`);
  console.log(`magazines_tick_10k_p95: ${tick.p95.toFixed(1)} ms`);
  console.log(`magazines_tick_10k_unchanged: ${tick.idleP50.toFixed(2)} ms`);
  console.log(`magazines_tick_10k_unchanged_renders: ${tick.idleRenders} renders`);
  console.log(`magazine_reader_frame_p95: ${reader.p95.toFixed(1)} ms`);
  console.log(`magazine_reader_drag_renders: ${reader.dragRenders} renders`);
  console.log(`magazine_reader_pages_turned: ${reader.reached} pages`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
