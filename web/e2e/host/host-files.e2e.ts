// Large files through the real host: a file the user drops reaches the page
// as a Blob (the browser reads it from disk, or the bridge carries it in
// bounded pieces), while the host's own memory stays small.
import { rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { connect, dropFiles, peakMiB, startDisplay, waitFor, withHost, writeRandomFile, type Display } from "./host-harness.ts";

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

// The page's reading: the Blob's size, type and SHA-256.
const READ_IN_PAGE = `async (path) => {
  const blob = await window.__SORBEL__.fs.readFileBlob(path, "application/zip");
  const digest = await crypto.subtle.digest("SHA-256", await blob.arrayBuffer());
  return { size: blob.size, type: blob.type, sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("") };
}`;

// The same through the bridge alone, piece by piece, as where the browser cannot take the file itself.
const READ_PIECES_IN_PAGE = `async (path) => {
  const parts = [];
  const size = await window.__SORBEL__.fs.readFileInPieces(path, (bytes) => void parts.push(bytes));
  const digest = await crypto.subtle.digest("SHA-256", await new Blob(parts).arrayBuffer());
  return { size, pieces: parts.length, sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("") };
}`;

test("a dropped 300 MB file reaches the page whole as a Blob and the host stays small and running", async () => {
  // A name as a file manager hands it over, with blanks.
  const file = join(tmpdir(), `sorbel-Kitchen Export ${process.pid}.paprikarecipes`);
  const mib = 300;
  const sha256 = writeRandomFile(file, mib);
  // Larger than one piece and than any reply the bridge sends, so it takes several.
  const small = join(tmpdir(), `sorbel-pieces-${process.pid}.zip`);
  const smallSha256 = writeRandomFile(small, 9);
  try {
    const errors = await withHost(display, async (home, host) => {
      const { browser, page } = await connect(home);
      await page.waitForFunction("typeof window.__SORBEL__ === 'object'");
      const read = (path: string) => page.evaluate(`(${READ_IN_PAGE})(${JSON.stringify(path)})`);
      await expect(read(file)).rejects.toThrow(`forbidden path: ${file}`);
      await dropFiles(page, [file, small]);
      const got = await waitFor("the dropped file to become readable", () =>
        read(file).then((r) => r, (e: Error) => (e.message.includes("forbidden path") ? undefined : Promise.reject(e))),
      120_000);
      expect(got).toEqual({ size: mib << 20, type: "application/zip", sha256 });
      expect(peakMiB(host.process.pid!)).toBeLessThan(200);
      expect(await page.evaluate(`(${READ_PIECES_IN_PAGE})(${JSON.stringify(small)})`)).toEqual({
        size: 9 << 20,
        pieces: 5,
        sha256: smallSha256,
      });
      // Still answering, and the window was not lost on the way.
      expect(host.process.exitCode).toBeNull();
      expect(await page.evaluate("window.__SORBEL__.app.getName()")).toBe("Sorbel");
      await browser.close();
    });
    expect(errors, "console errors in the page or its workers").toEqual([]);
  } finally {
    rmSync(file, { force: true });
    rmSync(small, { force: true });
  }
}, 240_000);
