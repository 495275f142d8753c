import { existsSync, readdirSync, readFileSync } from "node:fs";
import { afterAll, beforeAll, expect, test } from "vitest";
import {
  browserPortFile,
  connect,
  hostBinary,
  makeHome,
  ORIGIN,
  pressReturn,
  resizeWindow,
  startDisplay,
  startHost,
  waitFor,
  windowGeometry,
  withHost,
  type Display,
  type Home,
  type Host,
} from "./host-harness.ts";

/** Host processes running with the given HOME, found through /proc. */
function hostProcesses(homeDir: string): number[] {
  const binary = hostBinary();
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        const argv0 = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0];
        const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
        return argv0 === binary && env.includes(`HOME=${homeDir}`);
      } catch {
        return false;
      }
    })
    .map(Number);
}

// A host start under sanitizers on a busy machine can take tens of seconds.
const HOST_TEST_TIMEOUT = 120_000;

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

async function withRunningHost(body: (home: Home, host: Host) => Promise<void>): Promise<void> {
  expect(await withHost(display, body), "console errors in the page or its workers").toEqual([]);
}

test("the window opens at 1200 x 800 on the host's own origin and renders the interface", async () => {
  await withRunningHost(async (home) => {
    const { browser, page } = await connect(home);
    expect(page.url()).toMatch(new RegExp(`^${ORIGIN}/(#/\\w*)?$`)); // the interface moves on to its first route
    await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0);
    expect(await page.title()).toBe("Sorbel App");
    expect(await page.evaluate(() => isSecureContext)).toBe(true);

    const served = await page.evaluate(async () => {
      const manifest = await fetch("/site.webmanifest");
      const missing = await fetch("/assets/not-there.js");
      return {
        manifestType: manifest.headers.get("content-type"),
        manifestName: ((await manifest.json()) as { name: string }).name,
        missingType: missing.headers.get("content-type"),
        missingIsDocument: (await missing.text()).includes('<div id="root">'),
        csp: manifest.headers.get("content-security-policy"),
      };
    });
    expect(served).toEqual({
      manifestType: "text/html",
      manifestName: "Sorbel",
      missingType: "text/html",
      missingIsDocument: true,
      csp: null,
    });

    const geometry = await waitFor("the window", () => windowGeometry(display));
    expect([geometry.width, geometry.height]).toEqual([1200, 800]);
    await browser.close();
  });
}, HOST_TEST_TIMEOUT);

test("the window cannot be made smaller than 800 x 600 but can shrink to it", async () => {
  await withRunningHost(async (home) => {
    const { browser, page } = await connect(home);
    await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0);
    const { id } = await waitFor("the window", () => windowGeometry(display));
    await resizeWindow(display, id, 500, 400);
    const clamped = await waitFor("the minimum size to be restored", async () => {
      const g = await windowGeometry(display);
      return g && g.width >= 800 && g.height >= 600 ? g : undefined;
    });
    expect([clamped.width, clamped.height]).toEqual([800, 600]);

    await resizeWindow(display, id, 900, 650);
    await new Promise((ok) => setTimeout(ok, 500));
    const kept = await windowGeometry(display);
    expect([kept?.width, kept?.height]).toEqual([900, 650]);
    await browser.close();
  });
}, HOST_TEST_TIMEOUT);

test("a worker on the host's origin can use the private file system, and its console reaches the host", async () => {
  await withRunningHost(async (home, host) => {
    const { browser, page } = await connect(home);
    const result = await page.evaluate(async () => {
      const source = `
        onmessage = async () => {
          try {
            const root = await navigator.storage.getDirectory();
            const file = await root.getFileHandle("probe.bin", { create: true });
            const handle = await file.createSyncAccessHandle();
            handle.truncate(0);
            handle.write(new TextEncoder().encode("kept"), { at: 0 });
            handle.flush();
            const back = new Uint8Array(handle.getSize());
            handle.read(back, { at: 0 });
            handle.close();
            const page = await fetch(self.origin + "/index.html");
            console.log("worker probe done");
            postMessage({ text: new TextDecoder().decode(back), origin: location.origin, served: page.status });
          } catch (e) {
            postMessage({ error: String(e) });
          }
        };`;
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
      const reply = await new Promise<unknown>((ok) => {
        worker.onmessage = (e) => ok(e.data);
        worker.postMessage("go");
      });
      worker.terminate();
      console.log("page probe done");
      return reply;
    });
    expect(result).toEqual({ text: "kept", origin: ORIGIN, served: 200 });
    await waitFor("forwarded console lines", () =>
      host.stderr().includes("[page] log: page probe done") && host.stderr().includes("[worker] log: worker probe done")
        ? true
        : undefined,
    );
    await browser.close();
  });
}, HOST_TEST_TIMEOUT);

test("closing the window ends the host with code 0", async () => {
  await withRunningHost(async (home, host) => {
    const { page } = await connect(home);
    await page.close();
    expect(await host.exited).toBe(0);
  });
}, HOST_TEST_TIMEOUT);

test("a termination signal closes the window and the host exits 0", async () => {
  await withRunningHost(async (home, host) => {
    const { browser, page } = await connect(home);
    await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0);
    const closed = new Promise<void>((ok) => browser.once("disconnected", () => ok()));
    host.process.kill("SIGTERM");
    expect(await host.exited).toBe(0);
    // The browser shut down through its window, not by its parent's death.
    await closed;
    expect(host.stderr()).not.toContain("the web view ended with code");
  });
}, HOST_TEST_TIMEOUT);

test("a restart ends the host with 0 and starts it again without the link it was started with", async () => {
  const home = makeHome(display);
  const link = "sorbel://recipe/7";
  const first = startHost(home, [link]);
  let second: number | undefined;
  try {
    const { browser, page } = await connect(home);
    const portFile = browserPortFile(home);
    const oldPort = readFileSync(portFile, "utf8");
    void page.evaluate("window.__SORBEL__.process.relaunch()").catch(() => undefined);
    expect(await first.exited).toBe(0);
    await browser.close().catch(() => undefined);

    // The new host is not our child: find it by its command line.
    second = await waitFor("the restarted host", () => hostProcesses(home.dir)[0]);
    // The page has had the start link; a restarted host must not hand it out again.
    expect(readFileSync(`/proc/${second}/cmdline`, "utf8").split("\0").slice(1, -1)).toEqual([]);
    await waitFor("its browser", () =>
      existsSync(portFile) && readFileSync(portFile, "utf8") !== oldPort ? true : undefined,
    );
    const again = await connect(home);
    await again.page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0);
    expect(hostProcesses(home.dir)).toEqual([second]);
    await again.browser.close();
  } finally {
    if (first.process.exitCode === null) first.process.kill("SIGTERM");
    await first.exited;
    if (second !== undefined) {
      process.kill(second, "SIGTERM");
      await waitFor("the restarted host to end", () => (hostProcesses(home.dir).length === 0 ? true : undefined));
    }
    await home.remove();
  }
}, HOST_TEST_TIMEOUT);

test("a second start hands its link to the running host and exits 0", async () => {
  await withRunningHost(async (home, first) => {
    const { browser } = await connect(home);
    const second = startHost(home, ["sorbel://recipe/1"]);
    expect(await second.exited).toBe(0);
    await waitFor("the hand-over to be announced", () =>
      first.stderr().includes("opened a link handed over by a second start") ? true : undefined,
    );
    expect(first.process.exitCode).toBeNull();
    const windows = browser.contexts().flatMap((c) => c.pages());
    expect(windows).toHaveLength(1);
    await browser.close();
  });
}, HOST_TEST_TIMEOUT);

test("without the web-view runtime a dialog says so and the host exits 101", async () => {
  const home = makeHome(display);
  try {
    home.env.SORBEL_WEBVIEW_BROWSER = `${home.dir}/no-chromium`;
    const host = startHost(home);
    // GTK's start under the sanitizers, on a busy machine, can take tens of seconds.
    const dialog = await waitFor("the runtime dialog", () => windowGeometry(display, "Sorbel$"), 90_000);
    await pressReturn(display, dialog.id);
    expect(await host.exited).toBe(101);
    expect(host.stderr()).toContain("Failed to setup app: the web view runtime was not found at");
  } finally {
    await home.remove();
  }
}, HOST_TEST_TIMEOUT);
