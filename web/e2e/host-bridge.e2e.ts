// The host's page scripts in a real browser, against a scripted host: the
// commands each script sends, and how the page sees the answers.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { b64, installFakeHost, KEY, ok, openWithHost } from "./fake-host.ts";
import { baseUrl, launch } from "./harness.ts";

/** The fake host's own built-in answers, with nothing scripted. */
async function openWithBuiltIns() {
  const browser = await launch();
  const fake = await installFakeHost(browser.context, new URL(baseUrl()).origin);
  const page = await browser.open("/test-pages/host-bridge.html");
  return { page, calls: fake.calls, fake };
}

// Evaluates in the page with the host's objects typed loosely.
function inPage<T>(page: Page, fn: string): Promise<T> {
  return page.evaluate(fn) as Promise<T>;
}

test("only the host's own top document gets the bridge, and every call carries the key", async () => {
  const { page, calls } = await openWithHost(() => ok("0.2.0"));
  expect(await inPage(page, "typeof window.__SORBEL__ === 'object' && typeof window.__SORBEL_BRIDGE__ === 'object'")).toBe(true);
  const inner = page.frames().find((f) => f !== page.mainFrame());
  expect(await inner?.evaluate("'__SORBEL_BRIDGE__' in window || '__SORBEL__' in window")).toBe(false);
  expect(await inPage(page, "window.__SORBEL__.app.getVersion()")).toBe("0.2.0");
  expect(calls).toEqual([{ key: KEY, id: expect.any(Number), service: "app", command: "version", args: {} }]);
});

test("fetch reads the body in chunks until the end marker and keeps status, headers and final address", async () => {
  const chunks = [b64([104, 105, 0]), b64([1, 0, 0]), b64([33, 0]), b64([1])];
  const { page, calls } = await openWithHost((call) => {
    if (call.command === "open") return ok(7);
    if (call.command === "send")
      return ok({ status: 201, statusText: "Created", url: "https://final.example/", headers: [["x-one", "1"]], bodyId: 7 });
    if (call.command === "read_body") return ok(chunks.shift());
    return ok(null);
  });
  const seen = await inPage<{ status: number; url: string; header: string; bytes: number[] }>(
    page,
    `(async () => {
      const r = await window.__SORBEL__.http.fetch("https://start.example/", { method: "POST", body: "abc", headers: { "User-Agent": "Page/1" } });
      return { status: r.status, url: r.url, header: r.headers.get("x-one"), bytes: [...new Uint8Array(await r.arrayBuffer())] };
    })()`,
  );
  // A data byte of 1 at the end of a chunk is data; only a lone final marker ends the body.
  expect(seen).toEqual({ status: 201, url: "https://final.example/", header: "1", bytes: [104, 105, 1, 0, 33] });
  const open = calls.find((c) => c.command === "open");
  expect(open?.args).toMatchObject({
    method: "POST",
    url: "https://start.example/",
    data: Buffer.from("abc").toString("base64"),
    headers: expect.arrayContaining([["user-agent", "Page/1"]]),
  });
});

// A body the host hands over as files, a few per read, the end said with the
// last ones. The text is cut inside its characters, as pieces fall anywhere.
const SPOOLED = '{"title":"Crème brûlée – 焦糖布丁","steps":["Chauffer","Cuire 40 min"]}';

async function openWithSpooledBodies(told = (files: number) => files) {
  const bytes = Buffer.from(SPOOLED);
  const folder = mkdtempSync(join(tmpdir(), "sorbel-spooled-"));
  const cuts = [0, 11, 12, 30, bytes.length];
  const paths = cuts.slice(1).map((end, i) => {
    const path = join(folder, `body-${i}`);
    writeFileSync(path, bytes.subarray(cuts[i], end));
    return path;
  });
  // Two hand-overs per body: three files, then the last one with the end.
  const handOvers = [paths.slice(0, 3), paths.slice(3)];
  const turns = new Map<number, number>();
  const urls = new Map<number, string>();
  let nextId = 1;
  let page: Page | undefined;
  const opened = await openWithHost(async (call) => {
    if (call.command === "open") {
      urls.set(nextId, String(call.args.url));
      return ok(nextId++);
    }
    if (call.command === "send") {
      const bodyId = call.args.id as number;
      // The size the server gave, where the address names one: right, short (a compressed body), long or nonsense.
      const length = new URL(urls.get(bodyId)!).searchParams.get("length");
      const headers = [["content-type", "Application/JSON"], ...(length === null ? [] : [["content-length", length]])];
      return ok({ status: 200, statusText: "OK", url: "https://a.example/", headers, bodyId });
    }
    if (call.command === "read_body") {
      const body = call.args.id as number;
      const turn = turns.get(body) ?? 0;
      turns.set(body, turn + 1);
      const files = handOvers[turn];
      if (!files) return ok(b64([1]));
      const input = (await page!.evaluateHandle((id) => (window as unknown as { __SORBEL_BRIDGE__: { fileInput(id: number): HTMLInputElement } }).__SORBEL_BRIDGE__.fileInput(id), call.args.into as number)).asElement();
      await input!.setInputFiles(files);
      return ok({ files: told(files.length), end: turn === handOvers.length - 1 });
    }
    return ok(null);
  });
  page = opened.page;
  return { ...opened, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

test("a body handed over as files reads whole, in order, by every whole-body read, ending with its last files", async () => {
  const { page, calls, remove } = await openWithSpooledBodies();
  try {
    const got = await inPage<Record<string, unknown>>(
      page,
      `(async () => {
        const fetch = window.__SORBEL__.http.fetch;
        const text = await (await fetch("https://a.example/1")).text();
        const json = await (await fetch("https://a.example/2")).json();
        const blob = await (await fetch("https://a.example/3")).blob();
        const lengths = [];
        for (const told of [${Buffer.byteLength(SPOOLED)}, 12, 4096, "many"]) {
          const bytes = new Uint8Array(await (await fetch("https://a.example/4?length=" + told)).arrayBuffer());
          lengths.push(new TextDecoder().decode(bytes) === ${JSON.stringify(SPOOLED)} ? bytes.byteLength : "wrong");
        }
        const once = await fetch("https://a.example/5");
        await once.bytes();
        const again = await once.arrayBuffer().then(() => "read twice", (e) => e.name);
        const reader = (await fetch("https://a.example/6")).body.getReader();
        const sizes = [];
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          sizes.push(value.length);
        }
        return { text, title: json.title, blobText: await blob.text(), blobType: blob.type, lengths, again, bodyUsed: once.bodyUsed, sizes };
      })()`,
    );
    expect(got).toEqual({
      text: SPOOLED,
      title: "Crème brûlée – 焦糖布丁",
      blobText: SPOOLED,
      blobType: "application/json",
      lengths: new Array(4).fill(Buffer.byteLength(SPOOLED)),
      again: "TypeError",
      bodyUsed: true,
      sizes: [11, 1, 18, Buffer.byteLength(SPOOLED) - 30],
    });
    // Two reads per body, into the two inputs in turn, and no read for the end; then the page lets the files go.
    for (let body = 1; body <= 9; body++) {
      const reads = calls.filter((c) => c.command === "read_body" && c.args.id === body);
      expect(reads.map((c) => c.args.into)).toHaveLength(2);
      expect(new Set(reads.map((c) => c.args.into)).size).toBe(2);
      expect(calls.filter((c) => c.command === "cancel_body" && c.args.id === body)).toHaveLength(1);
    }
  } finally {
    remove();
  }
});

test("a hand-over whose files do not match what the host said fails the body", async () => {
  const { page, remove } = await openWithSpooledBodies((files) => files + 1);
  try {
    const error = await inPage<string>(
      page,
      `window.__SORBEL__.http.fetch("https://a.example/").then((r) => r.arrayBuffer()).then(() => "read", (e) => e.message)`,
    );
    expect(error).toBe("the response body did not reach the page");
  } finally {
    remove();
  }
});

test("a response that may have no body reads as empty, and an abort cancels with the host's text", async () => {
  const { page, calls } = await openWithHost((call) => {
    if (call.command === "open") return ok(3);
    if (call.command === "send") {
      if (calls.filter((c) => c.command === "send").length === 1)
        return ok({ status: 204, statusText: "No Content", url: "https://a.example/", headers: [], bodyId: 3 });
      return undefined; // the second request waits until it is cancelled
    }
    if (call.command === "read_body") return ok(b64([1]));
    return ok(null);
  });
  const empty = await inPage<[number, string]>(
    page,
    `window.__SORBEL__.http.fetch("https://a.example/").then(async (r) => [r.status, await r.text()])`,
  );
  expect(empty).toEqual([204, ""]);
  const aborted = await inPage<string>(
    page,
    `(async () => {
      const c = new AbortController();
      const p = window.__SORBEL__.http.fetch("https://b.example/", { signal: c.signal });
      setTimeout(() => c.abort(), 50);
      try { await p; return "resolved"; } catch (e) { return e.message; }
    })()`,
  );
  expect(aborted).toBe("Request cancelled");
  expect(calls.some((c) => c.command === "cancel")).toBe(true);
});

test("confirm answers through a promise and alert does not wait", async () => {
  const { page, calls, fake } = await openWithBuiltIns();
  const alerted = await inPage<string>(page, "String(window.alert('Saved'))");
  expect(alerted).toBe("undefined");
  await inPage(page, "window.answer = window.confirm('Replace your data?'); window.answer instanceof Promise");
  expect(await inPage(page, "window.answer instanceof Promise")).toBe(true);
  await expect.poll(() => fake.pendingConfirms()).toEqual(["Replace your data?"]);
  await fake.answerConfirm(true);
  expect(await inPage(page, "window.answer")).toBe(true);
  expect(calls.map((c) => [c.service, c.command, c.args.message])).toEqual([
    ["dialogs", "message", "Saved"],
    ["dialogs", "confirm", "Replace your data?"],
  ]);
});

test("a press on the drag band asks to drag, a double press to toggle maximized, and goes no further", async () => {
  const { page, calls } = await openWithBuiltIns();
  await inPage(page, "window.pageSaw = 0; document.addEventListener('mousedown', () => window.pageSaw++)");
  await page.click("#band");
  await expect.poll(() => calls.length).toBe(1);
  await page.dblclick("#band");
  await expect.poll(() => calls.length).toBe(3);
  await page.click("#not-band");
  await page.click("#plain");
  expect(calls.map((c) => `${c.service}.${c.command}`)).toEqual([
    "window.start_dragging",
    "window.start_dragging",
    "window.toggle_maximize",
  ]);
  expect(await inPage(page, "window.pageSaw")).toBe(2);
});

test("the open dialog hands out fixture paths, only chosen ones are readable, and the start link comes once", async () => {
  const browser = await launch();
  const fake = await installFakeHost(browser.context, new URL(baseUrl()).origin, {
    files: { "/fixtures/a.paprikarecipes": "abc", "/fixtures/b.txt": "secret" },
    startLink: "sorbel://import?url=x",
  });
  const page = await browser.open("/test-pages/host-bridge.html");
  fake.chooseFile("/fixtures/a.paprikarecipes");
  const seen = await inPage<unknown[]>(
    page,
    `(async () => {
      const h = window.__SORBEL__;
      const chosen = await h.dialog.open({ title: "Import" });
      const bytes = [...await h.fs.readFile(chosen)];
      const other = await h.fs.readFile("/fixtures/b.txt").then(() => "read", (e) => e);
      const cancelled = await h.dialog.open({ title: "Import" });
      return [chosen, bytes, other, cancelled, await h.deepLink.getCurrent(), await h.deepLink.getCurrent()];
    })()`,
  );
  expect(seen).toEqual([
    "/fixtures/a.paprikarecipes",
    [97, 98, 99],
    "forbidden path: /fixtures/b.txt",
    null,
    ["sorbel://import?url=x"],
    null,
  ]);
  expect(fake.calls.map((c) => `${c.service}.${c.command}`)).toEqual([
    "dialogs.open",
    // each read first asks to hand the file over, then reads it in pieces
    "file-system.read_file",
    "file-system.read_file",
    "file-system.read_file",
    "dialogs.open",
    "deep-links.get_current",
    "deep-links.get_current",
  ]);
});
