// A 300 MB file dropped on the release host's window and read by the page as
// a Blob: MB/s from the read's start to the page holding every byte (its
// SHA-256 checked apart from the timing), and the host process's own peak
// resident memory meanwhile (the browser's processes are not counted).
import { rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  connect,
  dropFiles,
  hostBinary,
  makeHome,
  peakMiB,
  startDisplay,
  startHost,
  waitFor,
  writeRandomFile,
} from "../web/e2e/host/host-harness.ts";
import { sized } from "./quick.ts";

const MIB = sized(300, 8);

async function main(): Promise<void> {
  const display = await startDisplay();
  const file = join(tmpdir(), `sorbel-bench-read-${process.pid}.zip`);
  const sha256 = writeRandomFile(file, MIB);
  const home = makeHome(display);
  const host = startHost(home, [], hostBinary("build"));
  try {
    const { browser, page } = await connect(home);
    await page.waitForFunction("typeof window.__SORBEL__ === 'object'");
    await dropFiles(page, [file]);
    const read = () =>
      page.evaluate(async (path) => {
        type Files = { fs: { readFileBlob(path: string): Promise<Blob> } };
        const host = (window as unknown as { __SORBEL__: Files }).__SORBEL__;
        const start = performance.now();
        const blob = await host.fs.readFileBlob(path);
        const bytes = await blob.arrayBuffer();
        const seconds = (performance.now() - start) / 1000;
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        return { seconds, size: blob.size, sha256: [...digest].map((b) => b.toString(16).padStart(2, "0")).join("") };
      }, file);
    // A drop that lands before the window's drop handling is ready is lost on
    // a busy machine: it is made again while the file cannot be read yet.
    let lastError = "";
    let droppedAt = Date.now();
    const got = await waitFor(
      "the dropped file",
      () =>
        read().catch(async (error: unknown) => {
          lastError = String(error);
          if (Date.now() - droppedAt > 5000) {
            droppedAt = Date.now();
            await dropFiles(page, [file]);
          }
          return undefined;
        }),
      60_000,
    ).catch((error: unknown) => {
      throw new Error(`${String(error)} (last read: ${lastError})`);
    });
    if (got.size !== MIB << 20 || got.sha256 !== sha256) throw new Error(`read ${got.size} bytes that do not match the file`);
    console.log(`host-file-read-300mb: ${(MIB / got.seconds).toFixed(0)} MB/s`);
    console.log(`host-file-read-300mb-peak-rss (goal 200): ${peakMiB(host.process.pid!).toFixed(0)} MB`);
    await browser.close();
  } finally {
    if (host.process.exitCode === null) host.process.kill("SIGTERM");
    await host.exited;
    await home.remove();
    await display.stop();
    rmSync(file, { force: true });
  }
}

await main();
