// Reloads in the real host: what the host kept for a document (replies in
// flight, listeners, HTTP records) goes with it.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { connect, startDisplay, waitFor, withHost, type Display } from "./host-harness.ts";

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

const reload = async (page: Page) => {
  await page.reload({ waitUntil: "domcontentloaded" });
  await page.waitForFunction("typeof window.__SORBEL__ === 'object'");
};

test("a reload drops the old page's replies, listeners and HTTP records; 100 reloads with an unread response each leave requests working", async () => {
  const server = createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/plain" });
    if (req.url === "/slow") {
      // A body that keeps coming for a while, so a read is in flight across the reload.
      let sent = 0;
      const timer = setInterval(() => {
        if (++sent > 40 || !res.write("x".repeat(100))) {
          clearInterval(timer);
          res.end();
        }
      }, 100);
      res.on("close", () => clearInterval(timer));
    } else {
      res.end("soup");
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  try {
    const errors = await withHost(display, async (home) => {
      const { browser, page } = await connect(home);
      await page.waitForFunction("typeof window.__SORBEL__ === 'object'");
      await page.evaluate(`(async () => {
        await window.__SORBEL__.event.listen("opened-link", () => {});
        const response = await window.__SORBEL__.http.fetch(${JSON.stringify(base + "/slow")});
        const reader = response.body.getReader();
        void (async () => { for (;;) if ((await reader.read()).done) break; })();
      })()`);
      await reload(page);
      // Whatever the old page's calls would still get lands on one of these ids.
      await page.evaluate(`(() => {
        window.stray = [];
        for (let i = 0; i < 300; i++) window.__SORBEL_BRIDGE__.register((...args) => window.stray.push(args));
      })()`);
      await new Promise((ok) => setTimeout(ok, 4500));
      expect(await page.evaluate("window.stray")).toEqual([]);

      for (let i = 0; i < 100; i++) {
        await page.evaluate(`window.__SORBEL__.http.fetch(${JSON.stringify(base + "/soup")}).then((r) => r.status)`);
        await reload(page);
      }
      const text = await waitFor("a fetch after the reloads", () =>
        page.evaluate(`window.__SORBEL__.http.fetch(${JSON.stringify(base + "/soup")}).then((r) => r.text())`),
      );
      expect(text).toBe("soup");
      await browser.close();
    });
    expect(errors.filter((e) => !e.includes("Request cancelled")), "console errors in the page or its workers").toEqual([]);
  } finally {
    server.close();
  }
}, 300_000);
