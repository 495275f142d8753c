// The bridge and the services in the real host binary: calls from the
// interface's own page, answered by the host's services.
import { execFile } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { promisify } from "node:util";
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import {
  connect,
  dropFiles,
  ORIGIN,
  startDisplay,
  waitFor,
  withHost,
  type Display,
} from "./host-harness.ts";

const run = promisify(execFile);
let display: Display;
beforeAll(async () => {
  display = await startDisplay({ windowManager: true });
});
afterAll(async () => {
  await display?.stop();
});

async function withPage(body: (page: Page) => Promise<void>): Promise<void> {
  const errors = await withHost(display, async (home) => {
    const { browser, page } = await connect(home);
    await page.waitForFunction("typeof window.__SORBEL__ === 'object'");
    await body(page);
    await browser.close();
  });
  expect(errors, "console errors in the page or its workers").toEqual([]);
}

function listen(server: Server): Promise<string> {
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () => ok(`http://127.0.0.1:${(server.address() as AddressInfo).port}`)),
  );
}

test("the page fetches through the host, while a wrong key and an unchosen path are refused", async () => {
  const seen: string[] = [];
  const server = createServer((req, res) => {
    seen.push(`${req.method} ${req.url} ${req.headers["user-agent"]}`);
    res.writeHead(200, { "content-type": "text/plain" });
    res.end("hello from the loopback");
  });
  const base = await listen(server);
  try {
    await withPage(async (page) => {
      const result = await page.evaluate(`(async () => {
        const response = await window.__SORBEL__.http.fetch(${JSON.stringify(base + "/soup")});
        const text = await response.text();
        const bridge = window.__SORBEL_BRIDGE__;
        const wrongKey = await new Promise((resolve) => {
          const id = bridge.register((ok, value) => resolve([ok, value]), true);
          window.__sorbelPost(JSON.stringify({ key: "0".repeat(32), id, service: "process", command: "exit", args: {} }));
        });
        const forbidden = await window.__SORBEL__.fs.readFile("/etc/hostname").then(() => "read", (e) => e);
        return { status: response.status, url: response.url, text, wrongKey, forbidden };
      })()`);
      expect(result).toEqual({
        status: 200,
        url: `${base}/soup`,
        text: "hello from the loopback",
        wrongKey: [false, "invalid invocation key"],
        forbidden: "forbidden path: /etc/hostname",
      });
    });
  } finally {
    server.close();
  }
  expect(seen).toEqual(["GET /soup Sorbel/0.2.0"]);
});

test("confirm answers asynchronously from the host's dialog, whose default is Cancel", async () => {
  await withPage(async (page) => {
    const started = await page.evaluate(`(() => {
      window.answer = "waiting";
      const reply = window.confirm("Keep going?");
      reply.then((value) => (window.answer = value));
      return { isPromise: reply instanceof Promise, answer: window.answer };
    })()`);
    expect(started).toEqual({ isPromise: true, answer: "waiting" });
    const env = { ...process.env, DISPLAY: display.name };
    const dialog = await waitFor("the confirmation dialog", async () => {
      const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Sorbel$"], { env }).catch(() => undefined);
      return found?.stdout.trim().split("\n")[0] || undefined;
    });
    // A key that arrives before the dialog takes input is lost, so press until it answers.
    // Return takes the default answer, which must keep things as they are.
    const answer = await waitFor("the answer", async () => {
      const now = await page.evaluate("window.answer");
      if (now !== "waiting") return now;
      await run("xdotool", ["windowfocus", dialog], { env }).catch(() => undefined);
      await run("xdotool", ["key", "--window", dialog, "Return"], { env }).catch(() => undefined);
      await new Promise((ok) => setTimeout(ok, 300));
      return undefined;
    });
    expect(answer).toBe(false);
  });
});

test("a double press on the drag band toggles the window to maximized and back", async () => {
  await withPage(async (page) => {
    // As a person would, pressed once the first screen shows: until the page
    // first draws something the browser passes it no presses. And only once a
    // frame holding the band is drawn, since input goes by what was last drawn.
    await page.locator("[data-screen]").first().waitFor({ timeout: 60_000 });
    await page.evaluate(`new Promise((drawn) => {
      const band = document.createElement("div");
      band.id = "band-probe";
      band.setAttribute("data-sorbel-drag-region", "");
      band.style.cssText = "position:fixed;top:0;left:0;width:400px;height:38px;z-index:2147483647";
      document.body.prepend(band);
      requestAnimationFrame(() => requestAnimationFrame(drawn));
    })`);
    // The host's answer and the window's real size must agree. The window has
    // the system's frame, so a maximized one leaves the window manager's title
    // bar above it.
    const state = () =>
      page.evaluate(`window.__SORBEL__.window.isMaximized().then((maximized) => ({
        maximized, fillsScreen: outerWidth === screen.availWidth && outerHeight > screen.availHeight - 40 }))`);
    expect(await state()).toEqual({ maximized: false, fillsScreen: false });
    await page.dblclick("#band-probe");
    await waitFor("maximized", async () => {
      const s = (await state()) as { maximized: boolean; fillsScreen: boolean };
      return s.maximized && s.fillsScreen ? true : undefined;
    });
    await page.dblclick("#band-probe");
    await waitFor("normal", async () => {
      const s = (await state()) as { maximized: boolean; fillsScreen: boolean };
      return !s.maximized && !s.fillsScreen ? true : undefined;
    });
  });
});

// The host runs here with no locale set, as a session may start it; a name
// outside ASCII still reaches the page whole.
test.each([
  ["a plain name", `sorbel-dropped-${process.pid}.txt`],
  ["a name outside ASCII", `crème brûlée – 鸡蛋 🍨 ${process.pid}.txt`],
])("a file dropped on the window goes to the host, not the page, and becomes readable (%s)", async (_case, name) => {
  const file = join(tmpdir(), name);
  writeFileSync(file, "dropped bytes");
  try {
    await withPage(async (page) => {
      const read = `window.__SORBEL__.fs.readFile(${JSON.stringify(file)}).then((b) => new TextDecoder().decode(b), (e) => e)`;
      expect(await page.evaluate(read)).toBe(`forbidden path: ${file}`);
      await page.evaluate(`(async () => {
        window.pageSaw = [];
        for (const type of ["dragenter", "dragover", "drop"]) document.addEventListener(type, () => window.pageSaw.push(type), true);
        window.hostSaw = [];
        for (const name of ["drag-enter", "drag-drop"]) {
          await window.__SORBEL__.event.listen(name, (message) => window.hostSaw.push([name, message.payload]));
        }
      })()`);
      await dropFiles(page, [file]);
      const announced = await waitFor("the drop to be announced", async () => {
        const saw = (await page.evaluate("window.hostSaw")) as unknown[][];
        return saw.some(([name]) => name === "drag-drop") ? saw : undefined;
      });
      expect(announced).toEqual([
        ["drag-enter", { paths: [], position: { x: 100, y: 120 } }],
        ["drag-drop", { paths: [file], position: { x: 100, y: 120 } }],
      ]);
      expect(await page.evaluate("window.pageSaw")).toEqual([]);
      expect(await page.evaluate(read)).toBe("dropped bytes");
      expect(page.url()).toMatch(new RegExp(`^${ORIGIN}/(#/\\w*)?$`)); // the interface moves on to its first route
    });
  } finally {
    rmSync(file, { force: true });
  }
});
