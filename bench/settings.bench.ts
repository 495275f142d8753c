// The settings screen's sync code: drawing it (a new 24-word link each time,
// committed to the page) and reading it back through the camera scanner over
// Chromium's fake camera, from the scanner's start to its first text.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { withBenchPage } from "./browser.ts";
import { qrFilmLuma, writeQrFilm } from "../web/e2e/fixtures/qr-film.ts";
import { sized } from "./quick.ts";

type Bench = { settingsBench: { renderQr(rounds: number): number[]; scan(rounds: number, expected: string): Promise<number[]>; show(): string } };

const median = (values: readonly number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
};

const folder = mkdtempSync(join(tmpdir(), "sorbel-qr-bench-"));
try {
  const film = join(folder, "qr.y4m");
  const { render, link } = await withBenchPage("/test-pages/settings-bench.html", async (page) => {
    await page.evaluate((n) => (window as unknown as Bench).settingsBench.renderQr(n), sized(50, 1)); // warm-up
    const render = await page.evaluate((n) => (window as unknown as Bench).settingsBench.renderQr(n), sized(300, 3));
    const link = await page.evaluate(() => (window as unknown as Bench).settingsBench.show());
    writeQrFilm(film, await page.evaluate(qrFilmLuma, "[data-slot=sync-qr-code] svg"));
    return { render, link };
  });
  console.log(`settings qr render: ${median(render).toFixed(2)} ms`);

  // Each round opens the camera anew; the first also loads the decoder.
  const scans = await withBenchPage(
    "/test-pages/settings-bench.html",
    (page) => page.evaluate(([expected, rounds]) => (window as unknown as Bench).settingsBench.scan(rounds, expected), [link, sized(11, 2)] as const),
    { args: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", `--use-file-for-fake-video-capture=${film}`], build: false },
  );
  console.log(`settings qr scan: ${median(scans.slice(1)).toFixed(0)} ms`);
  console.log(`settings qr scan first: ${scans[0]!.toFixed(0)} ms`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
