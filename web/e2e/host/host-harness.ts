// Runs the real host binary on a private X display with a temporary HOME. The
// browser it starts is reached for inspection through a wrapper runtime that
// adds a loopback debugging port; the host itself has no test switch.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { createHash, randomFillSync } from "node:crypto";
import { chmodSync, closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { chromium, type Browser, type Page } from "playwright-core";

const run = promisify(execFile);
export const ORIGIN = "http://sorbel.localhost";
export const IDENTIFIER = "app.sorbel.recipes";

/** The host under test: $SORBEL_HOST, else the given build folder's binary. */
export function hostBinary(build = "build-san"): string {
  const path = process.env.SORBEL_HOST ?? resolve(import.meta.dirname, "../../..", build, "host/sorbel");
  if (!existsSync(path)) throw new Error(`host binary ${path} is missing: build the host first (make test builds it)`);
  return path;
}

export type Display = { name: string; stop(): Promise<void> };

function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const ended = new Promise<void>((ok) => child.once("exit", () => ok()));
  child.kill("SIGTERM");
  return ended;
}

/**
 * Starts Xvfb on a free display number. With `windowManager`, a window manager
 * runs on it too, for what only a window manager does (maximizing a window).
 */
export async function startDisplay(options: { windowManager?: boolean } = {}): Promise<Display> {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise<string>((ok, fail) => {
    let text = "";
    const fd3 = xvfb.stdio[3] as NodeJS.ReadableStream;
    fd3.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) ok(text.trim());
    });
    xvfb.on("exit", (code) => fail(new Error(`Xvfb ended with ${code}`)));
  });
  const name = `:${number}`;
  let manager: ChildProcess | undefined;
  // The window manager's own HOME, so it reads no configuration of the user's.
  const managerHome = options.windowManager ? mkdtempSync(join(tmpdir(), "sorbel-wm-")) : undefined;
  if (managerHome) {
    const env = { PATH: process.env.PATH, HOME: managerHome, DISPLAY: name };
    manager = spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" });
    // Ready once it has announced itself on the root window.
    await waitFor("the window manager", async () => {
      const { stdout } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env }).catch(() => ({ stdout: "" }));
      return stdout.includes("window id") ? true : undefined;
    });
  }
  return {
    name,
    stop: async () => {
      if (manager) await stopProcess(manager);
      if (managerHome) rmSync(managerHome, { recursive: true, force: true });
      await stopProcess(xvfb);
    },
  };
}

export type Home = { dir: string; dataFolder: string; env: NodeJS.ProcessEnv; remove(): Promise<void> };

function writeBrowserWrapper(path: string, flags: string[]): void {
  const quoted = flags.map((f) => `'${f.replaceAll("'", "'\\''")}'`).join(" ");
  writeFileSync(path, `#!/bin/sh\nexec /usr/bin/chromium --remote-debugging-address=127.0.0.1 --remote-debugging-port=0 ${quoted} "$@"\n`);
  chmodSync(path, 0o755);
}

/** Starts the host's browser with `flags` besides its own (call from a `prepare`). */
export function addBrowserFlags(home: Home, ...flags: string[]): void {
  writeBrowserWrapper(join(home.dir, "chromium-with-port"), flags);
}

/** A temporary HOME whose web-view runtime also listens on a loopback debugging port. */
export function makeHome(display: Display): Home {
  const dir = mkdtempSync(join(tmpdir(), "sorbel-host-e2e-"));
  const wrapper = join(dir, "chromium-with-port");
  writeBrowserWrapper(wrapper, []);
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_DATA_HOME: join(dir, "data"),
    XDG_CONFIG_HOME: join(dir, "config"),
    XDG_CACHE_HOME: join(dir, "cache"),
    DISPLAY: display.name,
    SORBEL_WEBVIEW_BROWSER: wrapper,
    SORBEL_LOG_CONSOLE: "1",
    ASAN_OPTIONS: process.env.ASAN_OPTIONS,
    UBSAN_OPTIONS: process.env.UBSAN_OPTIONS,
    // Leaks inside GTK's own libraries are not ours; the host's are still reported.
    LSAN_OPTIONS: `suppressions=${resolve(import.meta.dirname, "../../../host/tests/lsan-gtk.supp")}`,
  };
  return {
    dir,
    dataFolder: join(dir, "data", IDENTIFIER),
    env,
    // The browser's helpers may still be writing the profile for a moment after
    // the host ended; fixed pauses, since rmSync's own retries back off linearly.
    remove: async () => {
      const end = Date.now() + 20_000;
      for (;;) {
        try {
          rmSync(dir, { recursive: true, force: true });
          return;
        } catch (error) {
          if (Date.now() > end) throw error;
          await new Promise((ok) => setTimeout(ok, 100));
        }
      }
    },
  };
}

export type Host = {
  process: ChildProcess;
  stderr: () => string;
  exited: Promise<number | null>;
};

export function startHost(home: Home, args: string[] = [], binary = hostBinary()): Host {
  const child = spawn(binary, args, { env: home.env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const exited = new Promise<number | null>((ok) => child.on("exit", (code) => ok(code)));
  return { process: child, stderr: () => stderr, exited };
}

/**
 * Starts the host on `display` (after `prepare` has adjusted its HOME), runs
 * `body`, then ends the host and removes its HOME. Returns the console errors
 * the page and its workers logged meanwhile.
 */
export async function withHost(
  display: Display,
  body: (home: Home, host: Host) => Promise<void>,
  prepare: (home: Home) => void = () => {},
): Promise<string[]> {
  const home = makeHome(display);
  prepare(home);
  const host = startHost(home);
  try {
    await body(home, host);
  } finally {
    if (host.process.exitCode === null) host.process.kill("SIGTERM");
    await host.exited;
    await home.remove();
  }
  return consoleErrors(host.stderr());
}

/**
 * Starts the host on `home` as a user's start (or restart) does, hands its page
 * to `body`, then ends it with a termination (which closes the window).
 * Returns the console errors the page and its workers logged meanwhile.
 */
export async function hostSession(home: Home, args: string[], body: (page: Page) => Promise<void>): Promise<string[]> {
  forgetBrowserPort(home);
  const host = startHost(home, args);
  try {
    const { browser, page } = await connect(home);
    await body(page);
    await browser.close();
  } finally {
    if (host.process.exitCode === null) host.process.kill("SIGTERM");
    await host.exited;
  }
  return consoleErrors(host.stderr());
}

export async function waitFor<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, ms = 30_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

/** Where the host's browser writes its debugging port. */
export const browserPortFile = (home: Home): string => join(home.dataFolder, "web-view", "DevToolsActivePort");

/** Before a host starts again on `home`: the ended browser's port would be read before the new browser writes its own. */
export function forgetBrowserPort(home: Home): void {
  rmSync(browserPortFile(home), { force: true });
}

/** Connects to the host's browser and returns its window's page once it is on the host's origin. */
export async function connect(home: Home): Promise<{ browser: Browser; page: Page }> {
  const portFile = browserPortFile(home);
  const port = await waitFor("the browser's debugging port", () =>
    existsSync(portFile) ? readFileSync(portFile, "utf8").split("\n")[0] || undefined : undefined,
  );
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  const page = await waitFor("the window's page", () =>
    browser
      .contexts()
      .flatMap((c) => c.pages())
      .find((p) => p.url().startsWith(ORIGIN)),
  );
  return { browser, page };
}

export type Geometry = { id: string; width: number; height: number };

/** The window's outer size as the X server sees it. */
export async function windowGeometry(display: Display, title = "Sorbel App"): Promise<Geometry | undefined> {
  const env = { ...process.env, DISPLAY: display.name };
  const found = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}`], { env }).catch(() => undefined);
  const id = found?.stdout.trim().split("\n")[0];
  if (!id) return undefined;
  const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", id], { env });
  const value = (key: string) => Number(stdout.match(new RegExp(`^${key}=(\\d+)`, "m"))?.[1]);
  return { id, width: value("WIDTH"), height: value("HEIGHT") };
}

export async function resizeWindow(display: Display, id: string, width: number, height: number): Promise<void> {
  await run("xdotool", ["windowsize", id, String(width), String(height)], { env: { ...process.env, DISPLAY: display.name } });
}

/** Console lines the host forwarded that report errors. */
export function consoleErrors(stderr: string): string[] {
  return stderr.split("\n").filter((l) => /^\[[a-z_]+\] (error:|uncaught:)/.test(l));
}

/** Presses Return in a window (the pointer gives it the keyboard where no window manager runs). */
export async function pressReturn(display: Display, id: string): Promise<void> {
  const env = { ...process.env, DISPLAY: display.name };
  await run("xdotool", ["mousemove", "--window", id, "10", "10"], { env });
  await run("xdotool", ["key", "Return"], { env });
}

/** The visible top-level windows of class "Sorbel" (the host's browser makes every one of them). */
export async function browserWindows(display: Display): Promise<string[]> {
  const env = { ...process.env, DISPLAY: display.name };
  const found = await run("xdotool", ["search", "--onlyvisible", "--class", "^Sorbel$"], { env }).catch(() => ({ stdout: "" }));
  return found.stdout.split("\n").filter(Boolean);
}

/** A window's X properties as xprop prints them, e.g. `WM_NAME(UTF8_STRING) = "Sorbel App"`. */
export async function windowProperties(display: Display, id: string, ...names: string[]): Promise<string> {
  const { stdout } = await run("xprop", ["-id", id, ...names], { env: { ...process.env, DISPLAY: display.name } });
  return stdout;
}

/** Sends keys to a window as a person would type them (the pointer gives it the keyboard without a window manager). */
export async function pressKeys(display: Display, id: string, ...keys: string[]): Promise<void> {
  const env = { ...process.env, DISPLAY: display.name };
  await run("xdotool", ["mousemove", "--window", id, "10", "10"], { env });
  await run("xdotool", ["key", "--clearmodifiers", ...keys], { env });
}

// Reads a window's pixels from the X server (libX11 through ctypes) and
// writes them as a PNG: the whole window as the X server shows it, browser
// bars included, which a page screenshot cannot show.
const CAPTURE = String.raw`
import ctypes, struct, sys, zlib
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
attributes = (ctypes.c_int * 64)()
x.XGetWindowAttributes(display, window, attributes)
width, height = attributes[2], attributes[3]
image = Image.from_address(x.XGetImage(display, window, 0, 0, width, height, 0xFFFFFFFF, 2))
assert image.bits_per_pixel == 32, image.bits_per_pixel
data = ctypes.string_at(image.data, image.bytes_per_line * height)
rows = bytearray()
for y in range(height):
    row = data[y * image.bytes_per_line : y * image.bytes_per_line + width * 4]
    rgb = bytearray(width * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
    rows += b"\x00" + rgb
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
`;

/** Keeps a picture of the whole window at a named checkpoint, beside the browser suite's screenshots. */
export async function windowCheckpoint(display: Display, id: string, name: string): Promise<string> {
  const folder = resolve(import.meta.dirname, "../screenshots");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, `${name}.png`);
  await run("python3", ["-I", "-c", CAPTURE, id, path], { env: { ...process.env, DISPLAY: display.name } });
  return path;
}

/** Drops files on the window the way a file manager's drop reaches the page; the host makes them readable. */
export async function dropFiles(page: Page, files: string[], at = { x: 100, y: 120 }): Promise<void> {
  const session = await page.context().newCDPSession(page);
  const data = { items: [], files, dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"] as const) {
    await session.send("Input.dispatchDragEvent", { type, ...at, data });
  }
  await session.detach();
}

/** Peak resident memory of a process in MiB (its own, not its children's). */
export function peakMiB(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^VmHWM:\s+(\d+) kB/m)?.[1]) / 1024;
}

/** Writes `mib` MiB of random bytes (an export full of photos compresses no further) and returns their SHA-256. */
export function writeRandomFile(path: string, mib: number): string {
  const hash = createHash("sha256");
  const block = Buffer.alloc(4 << 20);
  const fd = openSync(path, "w");
  try {
    for (let written = 0; written < mib << 20; written += block.length) {
      randomFillSync(block);
      const part = block.subarray(0, Math.min(block.length, (mib << 20) - written));
      writeSync(fd, part);
      hash.update(part);
    }
  } finally {
    closeSync(fd);
  }
  return hash.digest("hex");
}

