// The main window as a person meets it: an app window of its own (no tab
// strip, no address bar, no info bar), which no shortcut turns into a browser
// and which no script can send away from the host's origin.
import { execFile } from "node:child_process";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, expect, test } from "vitest";
import {
  addBrowserFlags,
  browserWindows,
  connect,
  ORIGIN,
  pressKeys,
  startDisplay,
  waitFor,
  windowCheckpoint,
  windowGeometry,
  windowProperties,
  withHost,
  type Display,
  type Home,
} from "./host-harness.ts";
import type { Browser, Page } from "playwright-core";
import { iconSizes, netWmIcon, readIconFile } from "./icon-file.ts";

const HOST_TEST_TIMEOUT = 120_000;

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

type Window = { browser: Browser; page: Page; id: string; home: Home };

/** A host showing its first screen, with its window found on the display. */
async function withWindow(body: (w: Window) => Promise<void>, prepare?: (home: Home) => void): Promise<void> {
  const errors = await withHost(
    display,
    async (home) => {
      const { browser, page } = await connect(home);
      // The first screen, not just the first commit: the kept picture shows the interface in the window.
      await page.locator("[data-screen]").waitFor({ timeout: 60_000 });
      const { id } = await waitFor("the window", () => windowGeometry(display));
      await body({ browser, page, id, home });
      await browser.close();
    },
    prepare,
  );
  expect(errors, "console errors in the page or its workers").toEqual([]);
}

test("the page fills the window, which is named by the document alone and is of the class Sorbel", async () => {
  await withWindow(async ({ page, id }) => {
    // A tab strip, an address bar or an info bar would take their height from the page.
    const sizes = await page.evaluate(() => ({
      outer: [outerWidth, outerHeight],
      chrome: [outerWidth - innerWidth, outerHeight - innerHeight],
    }));
    expect(sizes.outer).toEqual([1200, 800]);
    expect(sizes.chrome[0]).toBeLessThanOrEqual(4);
    expect(sizes.chrome[1]).toBeLessThanOrEqual(4);

    const properties = await windowProperties(display, id, "WM_NAME", "WM_CLASS");
    expect(properties).toContain('WM_NAME(UTF8_STRING) = "Sorbel App"\n');
    expect(properties).toMatch(/^WM_CLASS\(STRING\) = "[^"\n]*", "Sorbel"$/m);
    expect(properties).not.toContain("Chromium");
    expect(properties).not.toContain("chromium (");

    const picture = await windowCheckpoint(display, id, "host-window-1200x800");
    // The picture is of the whole window (a person looks at it for bars).
    const png = readFileSync(picture);
    expect(png.readUInt32BE(16)).toBe(1200);
    expect(png.readUInt32BE(20)).toBe(800);
  });
}, HOST_TEST_TIMEOUT);

test("Ctrl+T, Ctrl+N and Ctrl+Shift+N leave only the app window on screen, with the page as it was", async () => {
  await withWindow(async ({ browser, page, id }) => {
    await page.evaluate(() => {
      (window as unknown as { kept: string }).kept = "before the keys";
    });
    // Every page target the browser makes, in any profile (Ctrl+Shift+N opens an incognito one).
    const cdp = await browser.newBrowserCDPSession();
    const made: string[] = [];
    cdp.on("Target.targetCreated", ({ targetInfo }) => {
      if (targetInfo.type === "page") made.push(targetInfo.url);
    });
    await cdp.send("Target.setDiscoverTargets", { discover: true });
    const before = made.length;

    for (const [i, keys] of ["ctrl+t", "ctrl+n", "ctrl+shift+n"].entries()) {
      await pressKeys(display, id, keys);
      // The browser did make a window for the shortcut...
      await waitFor(`the window of ${keys}`, () => (made.length > before + i ? true : undefined));
      // ...and it is gone again, leaving the app window alone.
      const windows = await waitFor(`only the app window after ${keys}`, async () => {
        const open = await browserWindows(display);
        return open.length === 1 ? open : undefined;
      });
      expect(windows).toEqual([id]);
    }
    expect(made.slice(before).every((url) => !url.startsWith(ORIGIN))).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { kept: string }).kept)).toBe("before the keys");
    await cdp.detach();
  });
}, HOST_TEST_TIMEOUT);

const run = promisify(execFile);

/** A window's _NET_WM_ICON as numbers; empty when it has none. */
async function windowIcon(id: string): Promise<number[]> {
  const { stdout } = await run("xprop", ["-id", id, "-notype", "-len", "100000000", "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"], {
    env: { ...process.env, DISPLAY: display.name },
    maxBuffer: 64 << 20,
  });
  return stdout.startsWith("_NET_WM_ICON=") ? stdout.slice("_NET_WM_ICON=".length).split(",").map(Number) : [];
}

test("the window shows the product icon at every size of the bundle's icon file", async () => {
  const images = readIconFile(resolve(import.meta.dirname, "../../../host/icons/icon.ico"));
  expect(images.map((i) => i.size)).toEqual([16, 24, 32, 48, 64, 128, 256]);
  const expected = netWmIcon(images);
  // Compared here, so a mismatch reports sizes rather than 90,000 numbers.
  const same = (value: number[]) => value.length === expected.length && value.every((v, i) => v === expected[i]);
  await withWindow(async ({ id }) => {
    // The browser puts its own icon on the window first.
    const shown = await waitFor("the product icon on the window", async () => (same(await windowIcon(id)) ? true : undefined)).catch(() => false);
    expect(shown, `the window shows ${iconSizes(await windowIcon(id)).join(", ")}`).toBe(true);
  });
}, HOST_TEST_TIMEOUT);

/** Puts a recorder in the place of the user's browser opener; gives the file it writes what it is given to. */
function recordOpener(home: Home): string {
  const bin = join(home.dir, "bin");
  mkdirSync(bin);
  const record = join(home.dir, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${record}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  home.env.PATH = `${bin}:${home.env.PATH}`;
  return record;
}

const kept = (page: Page) => page.evaluate(() => [location.origin, (window as unknown as { kept: string }).kept]);

test("a script sending the window to an outside address leaves it on the host's origin and hands the address to the user's browser", async () => {
  let record = "";
  await withWindow(
    async ({ page }) => {
      await page.evaluate(() => {
        (window as unknown as { kept: string }).kept = "before leaving";
      });
      const address = "https://recipes.example/soup?serves=4";
      await page.evaluate((to) => {
        location.href = to;
      }, address);
      const opened = await waitFor("the address to reach the opener", () =>
        existsSync(record) ? readFileSync(record, "utf8") : undefined,
      );
      expect(opened).toBe(`${address}\n`);
      // Given the time a navigation would take, the page is still the same document.
      await new Promise((ok) => setTimeout(ok, 1000));
      expect(await kept(page)).toEqual([ORIGIN, "before leaving"]);
    },
    (home) => (record = recordOpener(home)),
  );
}, HOST_TEST_TIMEOUT);

// Addresses the browser loads without a request, which interception never sees.
test.each<[string, (page: Page) => Promise<void>]>([
  ["a script setting about:blank", (page) => page.evaluate(() => void (location.href = "about:blank"))],
  [
    "a mailto: link clicked",
    async (page) => {
      await page.evaluate(() => {
        const link = Object.assign(document.createElement("a"), { href: "mailto:cook@recipes.example", textContent: "Write to the cook" });
        Object.assign(link.style, { position: "fixed", top: "100px", left: "400px", zIndex: "10000" });
        document.body.append(link);
      });
      await page.getByRole("link", { name: "Write to the cook" }).click();
    },
  ],
])("%s leaves the window on the host's origin and opens nothing", async (_case, leave) => {
  let record = "";
  await withWindow(
    async ({ page, id }) => {
      await page.evaluate(() => {
        const w = window as unknown as { kept: string; asked: string[]; navigation: EventTarget };
        w.kept = "before leaving";
        w.asked = [];
        w.navigation.addEventListener("navigate", (e) => w.asked.push((e as Event & { destination: { url: string } }).destination.url));
      });
      await leave(page);
      // A document without the list has replaced the page; the check below says so.
      await waitFor("the page to ask for the navigation", () =>
        page
          .evaluate(() => ((window as unknown as { asked?: string[] }).asked?.length !== 0 ? true : undefined))
          .catch(() => undefined),
      );
      // Given the time the navigation would take, the page is still the same document.
      await new Promise((ok) => setTimeout(ok, 1000));
      expect(await kept(page)).toEqual([ORIGIN, "before leaving"]);
      expect(await page.locator("[data-screen]").count()).toBe(1);
      expect(existsSync(record), "the opener was given an address").toBe(false);
      // No prompt to open another program came up beside the window.
      expect(await browserWindows(display)).toEqual([id]);
    },
    (home) => (record = recordOpener(home)),
  );
}, HOST_TEST_TIMEOUT);

test("window.open of the host's own address opens it in the window's router, of an outside one in the user's browser; no request leaves for either", async () => {
  // Both names lead the browser to this recorder, the host's own included.
  const seen: string[] = [];
  const recorder = createServer((request, response) => {
    seen.push(`${request.headers.host} ${request.url}`);
    response.writeHead(204).end();
  });
  await new Promise<void>((ok) => recorder.listen(0, "127.0.0.1", ok));
  const port = (recorder.address() as AddressInfo).port;
  let record = "";
  try {
    await withWindow(
      async ({ browser, page, id }) => {
        // The page's documents come from interception, with no address, so the
        // browser holds every request they make to a loopback address until
        // the user allows local network access. Allowed here, so that neither
        // the control nor a leak is held back (for as long as this session lasts).
        const cdp = await browser.newBrowserCDPSession();
        for (const name of ["local-network-access", "loopback-network", "local-network"]) {
          await cdp.send("Browser.setPermission", { permission: { name }, setting: "granted", origin: ORIGIN });
        }
        const outside = "http://recipes.example/soup?serves=4";
        // One each: a user activation lets a page open one window.
        for (const address of ["http://sorbel.localhost/groceries", outside]) await page.evaluate((a) => void window.open(a), address);
        // Read in the page: the route is set from a task that runs only once the
        // page runs again after the second window's creation, late on a busy machine.
        await waitFor(
          "the own address in the window's router",
          async () => ((await page.evaluate(() => location.hash)) === "#/groceries" ? true : undefined),
          60_000,
        );
        await page.locator('[data-screen="Groceries"]').waitFor();
        const opened = await waitFor("the outside address at the opener", () => (existsSync(record) ? readFileSync(record, "utf8") : undefined));
        expect(opened).toBe(`${outside}\n`);
        await waitFor("only the app window", async () => ((await browserWindows(display)).join() === id ? true : undefined));

        // The control: a window the page writes into (as printing does) is
        // kept, and a frame in it loads the host's name on another port, which
        // is no address of the origin. That document request of another window
        // passes its interception and the browser's name rules as a leaked one
        // would, and reaches the recorder.
        await page.evaluate((port) => {
          const blank = window.open("");
          if (!blank) throw new Error("no window");
          blank.document.body.append(Object.assign(blank.document.createElement("iframe"), { src: `http://sorbel.localhost:${port}/control` }));
          (window as unknown as { blank: globalThis.Window }).blank = blank;
        }, port);
        await waitFor("the control at the recorder", () => (seen.length > 0 ? true : undefined));
        expect(seen).toEqual([`sorbel.localhost:${port} /control`]);
        await page.evaluate(() => (window as unknown as { blank: globalThis.Window }).blank.close());
        await cdp.detach();
      },
      (home) => {
        record = recordOpener(home);
        addBrowserFlags(home, `--host-resolver-rules=MAP sorbel.localhost 127.0.0.1:${port}, MAP recipes.example 127.0.0.1:${port}`);
      },
    );
  } finally {
    await new Promise((ok) => recorder.close(ok));
  }
}, HOST_TEST_TIMEOUT);
