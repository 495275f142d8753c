// Swipe rows in Chromium: a list of 200 rows, touch drags sent through the
// DevTools protocol at about 60 moves a second, each row dragged open and closed.
// Frame times are the gaps between animation frames while a finger moves; long
// tasks are the main thread's, from the browser's own observer.
import { withBenchPage } from "./browser.ts";
import { touchScreen } from "../web/e2e/touch.ts";
import { sized } from "./quick.ts";

const ROWS = 200;
const DRAGGED = [3, 40, 80, 120, 160, 199, 10, 60, 100, 140, 180, 25, 75, 125, 175].slice(0, sized(15, 2));

type Recorder = { frames: number[]; longTasks: number[]; recording: boolean };

// Page-side script, as text: the runner's transform would add helpers the page lacks.
const RECORDER = `{
  const r = { frames: [], longTasks: [], recording: false };
  window.recorder = r;
  let last = 0;
  const tick = (now) => {
    if (r.recording && last > 0) r.frames.push(now - last);
    last = r.recording ? now : 0;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (r.recording) r.longTasks.push(entry.duration);
  }).observe({ type: "longtask" });
}`;

async function main(): Promise<void> {
  const result = await withBenchPage(
    `/test-pages/swipe-rows.html?rows=${ROWS}`,
    async (page) => {
      await page.setViewportSize({ width: 390, height: 844 });
      await page.evaluate(RECORDER);
      const recording = (on: boolean) => page.evaluate((value) => void ((window as unknown as { recorder: Recorder }).recorder.recording = value), on);
      const touch = await touchScreen(page);
      // Turning touch on restyles the page for a coarse pointer; let that pass before measuring.
      await page.waitForTimeout(500);
      for (const row of DRAGGED) {
        const box = await page.locator(`[data-row="${row}"]`).evaluate((el) => {
          el.scrollIntoView({ block: "center" });
          const b = el.getBoundingClientRect();
          return { x: b.right - 30, y: b.top + b.height / 2 };
        });
        await page.waitForTimeout(100);
        await recording(true);
        await touch.swipe(box, { x: box.x - 170, y: box.y }, { durationMs: 400, steps: 24 });
        await touch.swipe({ x: box.x - 160, y: box.y }, { x: box.x + 20, y: box.y }, { durationMs: 400, steps: 24 });
        await recording(false);
        await page.waitForTimeout(250);
      }
      return page.evaluate(() => {
        const r = (window as unknown as { recorder: Recorder }).recorder;
        const opened = document.querySelectorAll("[data-slot=swipe-actions-row][data-state=open]").length;
        return { frames: r.frames, longTasks: r.longTasks, opened };
      });
    },
    { ready: (page) => page.locator(`[data-row="${ROWS - 1}"]`).waitFor({ state: "attached" }) },
  );
  const sorted = [...result.frames].sort((a, b) => a - b);
  const p95 = sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))] ?? NaN;
  if (result.opened !== 0) throw new Error(`${result.opened} rows were left open`);
  console.log(`swipe-row-drag-frame-p95: ${p95.toFixed(1)} ms`);
  console.log(`swipe-row-drag-frame-median: ${(sorted[Math.floor(sorted.length / 2)] ?? NaN).toFixed(1)} ms`);
  console.log(`swipe-row-drag-longest-task: ${Math.max(0, ...result.longTasks).toFixed(0)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
