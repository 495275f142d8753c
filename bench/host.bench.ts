// Host start-up: time from starting the release binary to the page's first
// paint, and the peak resident memory of the host process itself (the
// browser's processes are not counted).
import { readFileSync } from "node:fs";
import {
  connect,
  hostBinary,
  makeHome,
  startDisplay,
  startHost,
  waitFor,
} from "../web/e2e/host/host-harness.ts";

const RUNS = 5;

function peakKiB(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^VmHWM:\s+(\d+) kB/m)?.[1]);
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

async function main(): Promise<void> {
  const display = await startDisplay();
  const binary = hostBinary("build");
  const startToPaint: number[] = [];
  const peak: number[] = [];
  try {
    for (let i = 0; i < RUNS; i++) {
      const home = makeHome(display);
      const started = performance.timeOrigin + performance.now();
      const host = startHost(home, [], binary);
      const { browser, page } = await connect(home);
      const painted = await waitFor("the first paint", () =>
        page.evaluate(() => {
          const entry = performance.getEntriesByName("first-contentful-paint")[0] ?? performance.getEntriesByName("first-paint")[0];
          return entry ? performance.timeOrigin + entry.startTime : undefined;
        }),
      );
      startToPaint.push(painted - started);
      peak.push(peakKiB(host.process.pid!));
      await browser.close();
      host.process.kill("SIGTERM");
      await host.exited;
      home.remove();
    }
  } finally {
    await display.stop();
  }
  console.log(`host_start_to_first_paint: ${median(startToPaint).toFixed(0)} ms`);
  console.log(`host_peak_memory: ${(median(peak) / 1024).toFixed(1)} MiB`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
