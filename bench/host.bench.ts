// The release host as the page meets it: time from starting the binary to the
// page's first paint and to the recipes screen on an empty store, on a new
// profile, started again on the same one (once the first session has put the
// interface's files in the service worker's cache) and a third time (the
// second ran the scripts from that cache, which keeps their compiled code
// beside them: the browser's own compiling at install covers no module
// script); the peak resident memory of the
// host process itself (the browser's processes are not counted), a small
// command's round trip from the page, and a 50 MB loopback download through the
// host's fetch beside curl.
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import {
  connect,
  forgetBrowserPort,
  hostBinary,
  makeHome,
  startDisplay,
  startHost,
  waitFor,
} from "../web/e2e/host/host-harness.ts";
import { sized } from "./quick.ts";

const RUNS = sized(5, 1);

function peakKiB(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^VmHWM:\s+(\d+) kB/m)?.[1]);
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const ROUND_TRIPS = sized(2000, 50);
const DOWNLOAD_BYTES = sized(50, 2) * 1024 * 1024;

/** Microseconds per `app.version` call, awaited one after another. */
async function roundTrip(page: Page): Promise<number> {
  return page.evaluate(async (n) => {
    const host = (window as unknown as { __SORBEL__: { app: { getVersion(): Promise<string> } } }).__SORBEL__;
    for (let i = 0; i < 100; i++) await host.app.getVersion();
    const start = performance.now();
    for (let i = 0; i < n; i++) await host.app.getVersion();
    return ((performance.now() - start) / n) * 1000;
  }, ROUND_TRIPS);
}

const DOWNLOADS = sized(5, 1);

/** MB/s of the host's fetch reading the whole body in the page, and of curl: the medians of a few turns each. */
async function download(page: Page): Promise<{ ours: number; curl: number }> {
  const payload = Buffer.alloc(DOWNLOAD_BYTES, 120);
  const server = createServer((_req, res) => {
    res.writeHead(200, { "content-type": "application/octet-stream", "content-length": payload.length });
    res.end(payload);
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/50mb`;
  const mb = DOWNLOAD_BYTES / 2 ** 20;
  const ours: number[] = [];
  const curl: number[] = [];
  try {
    // Taken in turns, so a busy moment of the machine falls on both alike.
    for (let turn = 0; turn < DOWNLOADS; turn++) {
      const got = await page.evaluate(async (address) => {
        type HostFetch = (url: string) => Promise<Response>;
        const host = (window as unknown as { __SORBEL__: { http: { fetch: HostFetch } } }).__SORBEL__;
        const start = performance.now();
        const body = await (await host.http.fetch(address)).arrayBuffer();
        return { seconds: (performance.now() - start) / 1000, size: body.byteLength };
      }, url);
      if (got.size !== DOWNLOAD_BYTES) throw new Error(`received ${got.size} of ${DOWNLOAD_BYTES} bytes`);
      ours.push(mb / got.seconds);
      const start = performance.now();
      // Not the synchronous form: this process is also the server curl talks to.
      await promisify(execFile)("curl", ["-s", "-o", "/dev/null", url]);
      curl.push(mb / ((performance.now() - start) / 1000));
    }
    return { ours: median(ours), curl: median(curl) };
  } finally {
    server.close();
  }
}

type StartTimes = { paint: number[]; recipes: number[] };

/** Milliseconds from `started` to the page's first paint and to the recipes screen. */
async function startTimes(page: Page, started: number): Promise<{ paint: number; recipes: number }> {
  const painted = await waitFor("the first paint", () =>
    page.evaluate(() => {
      const entry = performance.getEntriesByName("first-contentful-paint")[0] ?? performance.getEntriesByName("first-paint")[0];
      return entry ? performance.timeOrigin + entry.startTime : undefined;
    }),
  );
  const recipes = (await (
    await page.waitForFunction(
      () => (document.querySelector('[data-screen="Recipes"]') ? performance.timeOrigin + performance.now() : 0),
      null,
      { polling: 10, timeout: 60_000 },
    )
  ).jsonValue()) as number;
  return { paint: painted - started, recipes: recipes - started };
}

async function main(): Promise<void> {
  const display = await startDisplay();
  const binary = hostBinary("build");
  const firstStart: StartTimes = { paint: [], recipes: [] };
  const laterStart: StartTimes = { paint: [], recipes: [] };
  const thirdStart: StartTimes = { paint: [], recipes: [] };
  const peak: number[] = [];
  let trips = 0;
  let speeds = { ours: 0, curl: 0 };
  try {
    for (let i = 0; i < RUNS; i++) {
      const home = makeHome(display);
      // The first start creates the profile and the database; the later ones find both.
      for (const start of [firstStart, laterStart, thirdStart]) {
        forgetBrowserPort(home);
        const started = performance.timeOrigin + performance.now();
        const host = startHost(home, [], binary);
        const { browser, page } = await connect(home);
        const times = await startTimes(page, started);
        start.paint.push(times.paint);
        start.recipes.push(times.recipes);
        if (start === firstStart) {
          peak.push(peakKiB(host.process.pid!));
          if (i === 0) {
            trips = await roundTrip(page);
            speeds = await download(page);
          }
          // A first session lasts until the interface has put its code cache in place, as a user's does.
          await waitFor("the code cache", () =>
            page.evaluate(async () => ((await navigator.serviceWorker.getRegistration("/"))?.active?.state === "activated" ? true : undefined)),
          );
        }
        await browser.close();
        host.process.kill("SIGTERM");
        await host.exited;
      }
      await home.remove();
    }
  } finally {
    await display.stop();
  }
  console.log(`host_start_to_first_paint: ${median(firstStart.paint).toFixed(0)} ms`);
  console.log(`host_start_to_recipes_screen (goal first paint + 400): ${median(firstStart.recipes).toFixed(0)} ms`);
  console.log(`host_later_start_to_first_paint: ${median(laterStart.paint).toFixed(0)} ms`);
  console.log(`host_later_start_to_recipes_screen (goal first paint + 400): ${median(laterStart.recipes).toFixed(0)} ms`);
  console.log(`host_third_start_to_first_paint: ${median(thirdStart.paint).toFixed(0)} ms`);
  console.log(`host_third_start_to_recipes_screen (goal first paint + 400): ${median(thirdStart.recipes).toFixed(0)} ms`);
  console.log(`host_peak_memory: ${(median(peak) / 1024).toFixed(1)} MiB`);
  console.log(`host_bridge_round_trip_from_page: ${trips.toFixed(0)} us`);
  console.log(`host_fetch_50mb_loopback_in_page: ${speeds.ours.toFixed(1)} MB/s`);
  console.log(`curl_50mb_loopback: ${speeds.curl.toFixed(1)} MB/s`);
  console.log(`host_fetch_vs_curl (goal 0.3): ${(speeds.ours / speeds.curl).toFixed(2)} ratio`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
