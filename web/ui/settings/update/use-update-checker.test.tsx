// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { UpdateBanner } from "./update-banner.tsx";
import { fetchUpdateManifest } from "./manifest.ts";
import type { DesktopUpdate, LiveBundle, MobileUpdater, UpdateEvent, UpdateHost } from "./update-host.ts";
import { UPDATE_CHECK_INTERVAL_MS, useUpdateChecker, type UpdateViewModel } from "./use-update-checker.ts";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Deferred<T> = { promise: Promise<T>; resolve(value: T): void; reject(error: unknown): void };
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

/** A host offer whose download the test drives event by event. */
function offer(version: string, body: string | null = null) {
  const install = deferred<unknown>();
  let onEvent: (event: UpdateEvent) => void = () => {};
  const downloadAndInstall = vi.fn((handler: (event: UpdateEvent) => void) => {
    onEvent = handler;
    return install.promise;
  });
  const update: DesktopUpdate = { version, currentVersion: "0.2.0", body, downloadAndInstall };
  return { update, downloadAndInstall, install, send: (event: UpdateEvent) => act(() => onEvent(event)) };
}

/** A desktop host whose checks the test answers one by one, in any order. */
function fakeDesktop() {
  const pending: Deferred<DesktopUpdate | null>[] = [];
  const updater = {
    check: vi.fn(() => {
      const answer = deferred<DesktopUpdate | null>();
      pending.push(answer);
      return answer.promise;
    }),
    relaunch: vi.fn(() => new Promise<never>(() => {})),
  };
  const host: UpdateHost = { desktop: () => updater, mobile: () => null };
  return {
    host,
    updater,
    /** Answers the given check (1-based, in the order they were asked). */
    answer: (n: number, value: DesktopUpdate | null | Error) =>
      act(async () => (value instanceof Error ? pending[n - 1]!.reject(value) : pending[n - 1]!.resolve(value))),
  };
}

function mount(host: UpdateHost) {
  const seen: { model?: UpdateViewModel } = {};
  const view = render(
    <UpdateBanner
      useViewModel={() => {
        seen.model = useUpdateChecker(host);
        return seen.model;
      }}
    />,
  );
  return {
    model: () => seen.model!,
    banner: () => document.querySelector("[data-slot=update-banner]")?.textContent ?? null,
    bar: () => Number(screen.getByRole("progressbar").getAttribute("aria-valuenow")),
    unmount: view.unmount,
  };
}

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

/** A desktop host that offered 0.3.0 at the first check, and "Update" pressed. */
async function downloading() {
  const desktop = fakeDesktop();
  const ui = mount(desktop.host);
  const update = offer("0.3.0");
  await wait(3000);
  await desktop.answer(1, update.update);
  fireEvent.click(screen.getByRole("button", { name: "Update" }));
  return { desktop, ui, update };
}

test("outside any host no timer runs and the banner never shows", async () => {
  const ui = mount({ desktop: () => null, mobile: () => null });
  expect(vi.getTimerCount()).toBe(0);
  await wait(2 * UPDATE_CHECK_INTERVAL_MS);
  expect(ui.model().status).toBe("idle");
  expect(ui.banner()).toBeNull();
  // Asked directly, it finds nothing either.
  await act(() => ui.model().check());
  expect(ui.model().status).toBe("idle");
});

test("the first check runs 3 s after start, then every hour, and the timers end with the banner", async () => {
  const desktop = fakeDesktop();
  const ui = mount(desktop.host);
  await wait(2999);
  expect(desktop.updater.check).toHaveBeenCalledTimes(0);
  await wait(1);
  expect(desktop.updater.check).toHaveBeenCalledTimes(1);
  await desktop.answer(1, null);
  await wait(UPDATE_CHECK_INTERVAL_MS - 3000);
  expect(desktop.updater.check).toHaveBeenCalledTimes(2);
  await desktop.answer(2, null);
  await wait(UPDATE_CHECK_INTERVAL_MS);
  expect(desktop.updater.check).toHaveBeenCalledTimes(3);
  ui.unmount();
  expect(vi.getTimerCount()).toBe(0);
});

test("an offered 0.3.0 reads as available with its notes kept but not shown", async () => {
  const desktop = fakeDesktop();
  const ui = mount(desktop.host);
  await wait(3000);
  expect(ui.model().status).toBe("checking");
  expect(ui.banner()).toBeNull();
  await desktop.answer(1, offer("0.3.0", "Faster search").update);
  expect(ui.banner()).toContain("Version 0.3.0 is available");
  expect(ui.model()).toMatchObject({ status: "available", version: "0.3.0", notes: "Faster search" });
  expect(ui.banner()).not.toContain("Faster search");
  expect(screen.getByRole("button", { name: "Update" })).toBeTruthy();
  expect(screen.getByRole("button", { name: "Dismiss" })).toBeTruthy();
});

describe("download progress", () => {
  const started = (contentLength?: number | null): UpdateEvent =>
    contentLength === undefined ? { event: "Started" } : { event: "Started", data: { contentLength } };
  const chunk = (chunkLength: number): UpdateEvent => ({ event: "Progress", data: { chunkLength } });

  test.each([
    ["a content length of 0 stays at 0 until the end", started(0), [10, 10], [0, 0]],
    ["no content length stays at 0 until the end", started(null), [10, 10], [0, 0]],
    ["a Started without data stays at 0 until the end", started(), [10], [0]],
    ["three equal chunks round to whole percents", started(300), [100, 100, 100], [33, 67, 100]],
    ["more bytes than announced never show past 100", started(100), [60, 60], [60, 100]],
  ])("%s", async (_rule, first, chunks, shown) => {
    const { desktop, ui, update } = await downloading();
    expect(ui.banner()).toContain("Downloading update...");
    expect(ui.bar()).toBe(0);
    update.send(first);
    const seen: number[] = [];
    for (const length of chunks) {
      update.send(chunk(length));
      seen.push(ui.bar());
    }
    expect(seen).toEqual(shown);
    update.send({ event: "Finished" });
    expect(ui.bar()).toBe(100);
  });
});

test("after the install returns the banner says it restarts, and then asks the host to restart", async () => {
  const { desktop, ui, update } = await downloading();
  update.send({ event: "Started", data: { contentLength: 10 } });
  update.send({ event: "Progress", data: { chunkLength: 10 } });
  update.send({ event: "Finished" });
  expect(desktop.updater.relaunch).not.toHaveBeenCalled();
  await act(async () => update.install.resolve(null));
  expect(ui.banner()).toContain("Update ready — restarting...");
  expect(desktop.updater.relaunch).toHaveBeenCalledTimes(1);
  // Neither a check nor a second press reaches the host now.
  await wait(UPDATE_CHECK_INTERVAL_MS);
  await act(() => ui.model().install());
  expect(desktop.updater.check).toHaveBeenCalledTimes(1);
  expect(update.downloadAndInstall).toHaveBeenCalledTimes(1);
});

test("a refused install keeps the host's text, hides the banner, and never restarts", async () => {
  const { desktop, ui, update } = await downloading();
  await act(async () => update.install.reject("update failed: the package signature does not verify"));
  expect(ui.model()).toMatchObject({ status: "error", error: "update failed: the package signature does not verify" });
  expect(ui.banner()).toBeNull();
  expect(desktop.updater.relaunch).not.toHaveBeenCalled();
});

test("a failure without a text reads as the install's own text", async () => {
  const { desktop, ui, update } = await downloading();
  await act(async () => update.install.reject(new Error()));
  expect(ui.model().error).toBe("Update install failed");
});

test("dismissing hides the banner until the next hourly check offers it again", async () => {
  const desktop = fakeDesktop();
  const ui = mount(desktop.host);
  await wait(3000);
  await desktop.answer(1, offer("0.3.0").update);
  fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
  expect(ui.banner()).toBeNull();
  expect(ui.model().status).toBe("idle");
  await wait(UPDATE_CHECK_INTERVAL_MS - 3000);
  await desktop.answer(2, offer("0.3.0").update);
  expect(ui.banner()).toContain("Version 0.3.0 is available");
});

test("while downloading, checks do nothing and the offer stays the one being installed", async () => {
  const { desktop, ui, update } = await downloading();
  await act(() => ui.model().check());
  await wait(UPDATE_CHECK_INTERVAL_MS);
  expect(desktop.updater.check).toHaveBeenCalledTimes(1);
  expect(ui.model().status).toBe("downloading");
  ui.model().dismiss();
  expect(ui.model().status).toBe("downloading");
});

test("a failed check hides the banner and keeps its message, and the next hour tries again", async () => {
  const desktop = fakeDesktop();
  const ui = mount(desktop.host);
  await wait(3000);
  await desktop.answer(1, new Error("update check failed: status 500"));
  expect(ui.model()).toMatchObject({ status: "error", error: "update check failed: status 500" });
  expect(ui.banner()).toBeNull();
  await wait(UPDATE_CHECK_INTERVAL_MS - 3000);
  expect(ui.model()).toMatchObject({ status: "checking", error: undefined });
  await desktop.answer(2, offer("0.3.0").update);
  expect(ui.banner()).toContain("Version 0.3.0 is available");
});

test("a host that rejects without a text reads as the check's own text", async () => {
  const desktop = fakeDesktop();
  const ui = mount(desktop.host);
  await wait(3000);
  await desktop.answer(1, new Error(""));
  expect(ui.model().error).toBe("Update check failed");
});

describe("answers that arrive out of order", () => {
  test("a slow older check cannot undo the newer one's answer", async () => {
    const desktop = fakeDesktop();
    const ui = mount(desktop.host);
    await wait(3000);
    await act(() => void ui.model().check());
    await desktop.answer(2, offer("0.4.0").update);
    await desktop.answer(1, offer("0.3.0").update);
    expect(ui.banner()).toContain("Version 0.4.0 is available");
    await act(() => void ui.model().check());
    await desktop.answer(3, null);
    await desktop.answer(1, offer("0.3.0").update);
    expect(ui.model().status).toBe("idle");
  });

  test("an older check answering first is dropped while the newer one is still out", async () => {
    const desktop = fakeDesktop();
    const ui = mount(desktop.host);
    await wait(3000);
    await act(() => void ui.model().check());
    await desktop.answer(1, offer("0.3.0").update);
    expect(ui.model().status).toBe("checking");
    expect(ui.banner()).toBeNull();
    await desktop.answer(2, null);
    expect(ui.model().status).toBe("idle");
  });

  test("an answer that arrives after a dismiss stays dismissed", async () => {
    const desktop = fakeDesktop();
    const ui = mount(desktop.host);
    await wait(3000);
    act(() => ui.model().dismiss());
    await desktop.answer(1, offer("0.3.0").update);
    expect(ui.model().status).toBe("idle");
    expect(ui.banner()).toBeNull();
  });

  test("an older offer arriving during the download neither shows nor installs a second time", async () => {
    const desktop = fakeDesktop();
    const ui = mount(desktop.host);
    const first = offer("0.3.0");
    const second = offer("0.3.0");
    await wait(3000);
    await act(() => void ui.model().check());
    await desktop.answer(2, second.update);
    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    await desktop.answer(1, first.update);
    expect(ui.banner()).toContain("Downloading update...");
    await act(() => ui.model().install());
    expect(first.downloadAndInstall).not.toHaveBeenCalled();
    expect(second.downloadAndInstall).toHaveBeenCalledTimes(1);
  });
});

describe("the mobile shell", () => {
  function fakeShell(manifestVersion: string | Error, bundle = "builtin") {
    const downloaded: LiveBundle = { version: manifestVersion instanceof Error ? "" : manifestVersion };
    const live = {
      current: vi.fn(async () => ({ version: bundle })),
      download: vi.fn(async () => downloaded),
      use: vi.fn(async () => {}),
    };
    const mobile: MobileUpdater = {
      fetchManifest: async () => {
        if (manifestVersion instanceof Error) throw manifestVersion;
        return { version: manifestVersion, url: "https://updates.example/bundle.zip" };
      },
      live,
    };
    return { host: { desktop: () => null, mobile: () => mobile } satisfies UpdateHost, live, downloaded };
  }

  test.each([
    ["a newer manifest than the built-in 0.2.0 is offered", "0.2.1", "builtin", "available"],
    ["the built-in bundle's own version is not", "0.2.0", "builtin", "idle"],
    ["a live bundle newer than the manifest is kept", "0.2.1", "0.3.0", "idle"],
  ])("%s", async (_rule, manifest, bundle, status) => {
    const shell = fakeShell(manifest, bundle);
    const ui = mount(shell.host);
    await wait(3000);
    expect(ui.model().status).toBe(status);
  });

  test("installing downloads the manifest's bundle, shows it ready, then switches to it", async () => {
    const shell = fakeShell("0.2.1");
    const ui = mount(shell.host);
    await wait(3000);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Update" })));
    expect(shell.live.download).toHaveBeenCalledWith({ url: "https://updates.example/bundle.zip", version: "0.2.1" });
    expect(ui.model()).toMatchObject({ status: "ready", progress: 100 });
    expect(shell.live.use).toHaveBeenCalledWith(shell.downloaded);
  });

  test("a manifest the server refuses ends the check in its error", async () => {
    const shell = fakeShell(new Error("Failed to fetch update manifest: 503"));
    const ui = mount(shell.host);
    await wait(3000);
    expect(ui.model()).toMatchObject({ status: "error", error: "Failed to fetch update manifest: 503" });
  });
});

describe("fetchUpdateManifest", () => {
  const respond = (status: number, body: unknown) => vi.fn(async (_url: string, _init?: RequestInit) => new Response(JSON.stringify(body), { status }));

  test("reads the manifest afresh from the server", async () => {
    const fetcher = respond(200, { version: "0.2.1", url: "https://updates.example/b.zip" });
    expect(await fetchUpdateManifest("https://updates.example/mobile/updates.json", fetcher)).toEqual({
      version: "0.2.1",
      url: "https://updates.example/b.zip",
    });
    expect(fetcher).toHaveBeenCalledWith("https://updates.example/mobile/updates.json", { cache: "no-cache" });
  });

  test.each([
    ["a status outside 2xx", respond(503, {}), "Failed to fetch update manifest: 503"],
    ["a manifest without a version", respond(200, { url: "https://updates.example/b.zip" }), "The update manifest has no version or address"],
    ["a bundle over plain http", respond(200, { version: "0.3.0", url: "http://updates.example/b.zip" }), "The update bundle's address is not https"],
  ])("%s is an error", async (_rule, fetcher, message) => {
    await expect(fetchUpdateManifest("https://updates.example/mobile/updates.json", fetcher)).rejects.toThrow(message);
  });

  test("without an update server there is nothing to ask", async () => {
    const fetcher = respond(200, {});
    await expect(fetchUpdateManifest("", fetcher)).rejects.toThrow("No update server is configured");
    expect(fetcher).not.toHaveBeenCalled();
  });
});
