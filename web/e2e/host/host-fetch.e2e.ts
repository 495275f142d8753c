// Large response bodies through the real host: they reach the page whole and
// in order while the host's own memory stays small, the pieces on disk are
// private and go once read, and a body cut off by its server fails the read.
import { createHash, randomFillSync } from "node:crypto";
import { existsSync, lstatSync, readdirSync } from "node:fs";
import { createServer, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { connect, peakMiB, startDisplay, waitFor, withHost, type Display } from "./host-harness.ts";

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

const MIB = 1 << 20;

// Random bytes (a photo or an archive compresses no further), odd-sized, so
// no piece boundary falls on a round number.
function randomBody(bytes: number): { body: Buffer; sha256: string } {
  const body = Buffer.alloc(bytes);
  randomFillSync(body);
  return { body, sha256: createHash("sha256").update(body).digest("hex") };
}

// Writes `body` in writes of about `step` bytes, as a server streaming a file does.
async function sendInSteps(res: ServerResponse, body: Buffer, step: number) {
  for (let sent = 0; sent < body.length; ) {
    const part = body.subarray(sent, Math.min(body.length, sent + step));
    sent += part.length;
    if (!res.write(part)) await new Promise((ok) => res.once("drain", ok));
  }
  res.end();
}

// The page's reading through the host's fetch: status, size and SHA-256, or
// the error text. \`window.heldResponse\` is a response fetched earlier and not read yet.
const READ_IN_PAGE = `async (url) => {
  try {
    const response = url === null ? window.heldResponse : await window.__SORBEL__.http.fetch(url);
    const bytes = await response.arrayBuffer();
    const digest = await crypto.subtle.digest("SHA-256", bytes);
    const sha256 = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
    return { status: response.status, size: bytes.byteLength, sha256 };
  } catch (e) {
    return { error: String(e instanceof Error ? e.message : e) };
  }
}`;

const readInPage = (page: Page, url: string | null) => page.evaluate(`(${READ_IN_PAGE})(${JSON.stringify(url)})`);

const spooled = (folder: string) => (existsSync(folder) ? readdirSync(folder) : []);

test("a 50 MB body reaches the page whole, through private files that go once read, with the host's memory bounded", async () => {
  const { body, sha256 } = randomBody(50 * MIB + 12_345);
  const server = createServer((req, res) => {
    if (req.url === "/cut") {
      // Half a body, then the connection drops: the page must not take it for a whole one.
      res.writeHead(200, { "content-type": "application/zip", "content-length": String(body.length) });
      res.write(body.subarray(0, 6 * MIB), () => setTimeout(() => res.destroy(), 200));
      return;
    }
    res.writeHead(200, { "content-type": "application/octet-stream", "content-length": String(body.length) });
    void sendInSteps(res, body, MIB + 7);
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  try {
    const errors = await withHost(display, async (home, host) => {
      const { browser, page } = await connect(home);
      await page.waitForFunction("typeof window.__SORBEL__ === 'object'");
      const folder = join(home.dataFolder, "http-bodies");
      const before = peakMiB(host.process.pid!);

      // The page takes the response but reads nothing yet: what came meanwhile waits on disk, in private files.
      await page.evaluate(`window.__SORBEL__.http.fetch(${JSON.stringify(`${base}/large`)}).then((r) => { window.heldResponse = r; })`);
      const names = await waitFor("the body's pieces on disk", () => {
        const found = spooled(folder);
        return found.length >= 5 ? found : undefined;
      });
      expect(lstatSync(folder).mode & 0o777).toBe(0o700);
      for (const name of names) {
        expect(name).toMatch(/^body-[0-9a-f]{32}$/);
        expect(lstatSync(join(folder, name)).mode & 0o777).toBe(0o600);
      }
      expect(await readInPage(page, null)).toEqual({ status: 200, size: body.length, sha256 });
      // Read while it comes, as a page usually does.
      expect(await readInPage(page, `${base}/large`)).toEqual({ status: 200, size: body.length, sha256 });
      // Growth well below the body's size: it never sat whole in the host.
      expect(peakMiB(host.process.pid!) - before).toBeLessThan(24);
      await waitFor("the read pieces to go", () => (spooled(folder).length === 0 ? true : undefined), 5_000);

      // Read piece by piece, so the error is the host's own and not the page's summary of it.
      const cut = await page.evaluate(`(async () => {
        const reader = (await window.__SORBEL__.http.fetch(${JSON.stringify(`${base}/cut`)})).body.getReader();
        let size = 0;
        try {
          for (;;) {
            const { done, value } = await reader.read();
            if (done) return { size };
            size += value.length;
          }
        } catch (e) {
          return { size, error: e.message };
        }
      })()`);
      expect(cut).toEqual({ size: 6 * MIB, error: expect.stringMatching(/remaining|closed/) });
      await waitFor("the cut body's pieces to go", () => (spooled(folder).length === 0 ? true : undefined), 5_000);

      // A body the page stops reading midway goes from disk too.
      await page.evaluate(`(async () => {
        const reader = (await window.__SORBEL__.http.fetch(${JSON.stringify(`${base}/large`)})).body.getReader();
        await new Promise((ok) => setTimeout(ok, 300));
        await reader.read();
        await reader.cancel();
      })()`);
      await waitFor("the stopped body's pieces to go", () => (spooled(folder).length === 0 ? true : undefined), 5_000);

      // A body left unread when the host ends goes with it.
      const left = page
        .evaluate(`window.__SORBEL__.http.fetch(${JSON.stringify(`${base}/large`)}).then((r) => void r.body.getReader().read())`)
        .catch(() => {});
      await waitFor("an unread piece", () => (spooled(folder).length > 0 ? true : undefined));
      await browser.close();
      host.process.kill("SIGTERM");
      await host.exited;
      await left;
      expect(existsSync(folder)).toBe(false);
    },
    // The address sanitizer keeps freed memory (its quarantine) up to 256 MB by
    // default, which would show as growth here: a small one still catches misuse.
    (home) => {
      home.env.ASAN_OPTIONS = [home.env.ASAN_OPTIONS, "quarantine_size_mb=4"].filter(Boolean).join(":");
    });
    expect(errors, "console errors in the page or its workers").toEqual([]);
  } finally {
    server.closeAllConnections();
    server.close();
  }
}, 180_000);
