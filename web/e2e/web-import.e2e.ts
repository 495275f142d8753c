// Recipes from web addresses in the real browser on the real store: the page's
// requests go through the host's real page script, answered by a scripted host
// that fetches from loopback servers, as the host's HTTP client would.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { deflateSync, crc32 } from "node:zlib";
import { afterAll, beforeAll, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { b64, failed, ok, openWithHost, type Answer, type Call } from "./fake-host.ts";

type Route = (req: IncomingMessage, res: ServerResponse) => void | Promise<void>;
type Site = { url: string; seen: string[]; routes: Map<string, Route>; server: Server };

async function site(host: string): Promise<Site> {
  const routes = new Map<string, Route>();
  const seen: string[] = [];
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    seen.push(path);
    const route = routes.get(path);
    if (route === undefined) res.writeHead(404, { "content-type": "text/plain" }).end("not found");
    else await route(req, res);
  });
  await new Promise<void>((resolve) => server.listen(0, host, resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no port");
  return { url: `http://${host}:${address.port}`, seen, routes, server };
}

/** A solid-colour PNG of `width` × `height`. */
function png(width: number, height: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [200, 80, 40]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}

const html = (body: string) => (_req: IncomingMessage, res: ServerResponse) => void res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(body);
const picture = (_req: IncomingMessage, res: ServerResponse) => void res.writeHead(200, { "content-type": "image/png" }).end(png(40, 30));
// "</" written as "<\/", as pages do, so no text inside the data closes its script element.
const ld = (value: unknown) =>
  `<script type="application/ld+json">${JSON.stringify({ "@type": "Recipe", ...(value as object) }).replaceAll("</", "<\\/")}</script>`;

/** The host's HTTP client as the page script speaks to it: open, send (redirects followed), body in chunks, cancels. */
function httpHost() {
  type Open = { url: string; method: string; headers: [string, string][]; abort: AbortController; reader?: ReadableStreamDefaultReader<Uint8Array> };
  const open = new Map<number, Open>();
  let next = 1;
  const cancelled: string[] = [];
  const answer = async (call: Call): Promise<Answer> => {
    if (call.service !== "http") return undefined;
    const id = call.args.id as number;
    const request = open.get(id);
    switch (call.command) {
      case "open":
        open.set(next, { url: call.args.url as string, method: call.args.method as string, headers: call.args.headers as [string, string][], abort: new AbortController() });
        return ok(next++);
      case "send": {
        if (request === undefined) return failed("no such request");
        try {
          const response = await fetch(request.url, { method: request.method, headers: request.headers, signal: request.abort.signal, redirect: "follow" });
          request.reader = response.body?.getReader();
          return ok({ status: response.status, statusText: response.statusText, url: response.url, headers: [...response.headers], bodyId: id });
        } catch (error) {
          return failed(String(error));
        }
      }
      case "read_body": {
        const read = request?.reader === undefined ? { done: true as const } : await request.reader.read().catch(() => ({ done: true as const }));
        return ok(read.done ? b64([1]) : b64(Buffer.concat([read.value, Buffer.from([0])])));
      }
      case "cancel":
        cancelled.push(`cancel ${request?.url}`);
        request?.abort.abort();
        return ok(null);
      case "cancel_body":
        cancelled.push(`cancel_body ${request?.url}`);
        await request?.reader?.cancel().catch(() => undefined);
        return ok(null);
      default:
        return failed(`unknown command ${call.command}`);
    }
  };
  return { answer, cancelled };
}

type WebImportPage = {
  webImport: {
    importUrl(url: string): Promise<{ id: string; images: string[] } | null>;
    scrapeWithin(url: string, limits: { timeoutMs: number; maxBytes: number }): Promise<{ found: boolean; ms: number }>;
    rows(id: string): Promise<{
      recipe: { title: string; method: string; url: string } | null;
      ingredients: string[];
      images: { sortOrder: number; type: string }[];
    }>;
  };
};

async function openImportPage() {
  const host = httpHost();
  const opened = await openWithHost(host.answer, { path: "/test-pages/web-import.html" });
  await opened.page.waitForFunction(() => document.title === "ready");
  return { ...opened, cancelled: host.cancelled };
}

const importUrl = (page: Page, url: string) => page.evaluate((u) => (window as unknown as WebImportPage).webImport.importUrl(u), url);
const rows = (page: Page, id: string) => page.evaluate((i) => (window as unknown as WebImportPage).webImport.rows(i), id);

let a: Site;
let b: Site;
beforeAll(async () => {
  a = await site("127.0.0.1");
  b = await site("127.0.0.2");
});
afterAll(async () => {
  for (const s of [a, b]) {
    s.server.closeAllConnections();
    await new Promise((resolve) => s.server.close(resolve));
  }
});

test("a page answered 404 is still read; its pictures follow the recipe row, in order, with a gap for the one that failed", async () => {
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  a.routes.set("/gone/soup", (_req, res) =>
    void res.writeHead(404, { "content-type": "text/html" }).end(
      ld({
        name: "Lost Soup",
        image: [`${a.url}/pics/first.png`, `${a.url}/pics/missing.png`, `${a.url}/pics/third.png`],
        recipeIngredient: ["1 leek", "2 potatoes"],
        recipeInstructions: [{ "@type": "HowToStep", text: "Simmer" }],
      }),
    ),
  );
  a.routes.set("/pics/first.png", async (req, res) => {
    await held;
    picture(req, res);
  });
  a.routes.set("/pics/third.png", picture);
  const { page } = await openImportPage();
  const imported = await importUrl(page, `${a.url}/gone/soup`);
  expect(imported).not.toBeNull();
  const id = imported!.id;
  // The first picture is held back: the recipe and its lines are stored already, no picture yet.
  await expect.poll(() => a.seen.includes("/pics/first.png")).toBe(true);
  await expect.poll(async () => (await rows(page, id)).recipe?.title).toBe("Lost Soup");
  const before = await rows(page, id);
  expect(before.ingredients.sort()).toEqual(["1 leek", "2 potatoes"]);
  expect(before.recipe?.method).toBe("<ol><li><p>Simmer</p></li></ol>");
  expect(before.images).toEqual([]);
  release();
  await expect.poll(async () => (await rows(page, id)).images.length, { timeout: 15_000 }).toBe(2);
  await page.waitForTimeout(300);
  expect((await rows(page, id)).images).toEqual([
    { sortOrder: 0, type: "data:image/jpeg;base64" },
    { sortOrder: 2, type: "data:image/jpeg;base64" },
  ]);
  expect(a.seen.filter((path) => path.startsWith("/pics/"))).toEqual(["/pics/first.png", "/pics/missing.png", "/pics/third.png"]);
});

test("relative picture addresses after a redirect come from the final host", async () => {
  a.routes.set("/moved", (_req, res) => void res.writeHead(302, { location: `${b.url}/recipes/bread` }).end());
  b.routes.set(
    "/recipes/bread",
    html(`<html><head><title>Bread</title></head><body><h1>Bread</h1><ul class="ingredients"><li>flour</li></ul>
      <article><img src="pics/loaf.png"><img src="/crumb.png"></article></body></html>`),
  );
  b.routes.set("/recipes/pics/loaf.png", picture);
  b.routes.set("/crumb.png", picture);
  const { page } = await openImportPage();
  const imported = await importUrl(page, `${a.url}/moved`);
  expect(imported?.images).toEqual([`${b.url}/recipes/pics/loaf.png`, `${b.url}/crumb.png`]);
  await expect.poll(async () => (await rows(page, imported!.id)).images.map((i) => i.sortOrder), { timeout: 15_000 }).toEqual([0, 1]);
  expect((await rows(page, imported!.id)).recipe?.url).toBe(`${a.url}/moved`);
  expect(b.seen).toEqual(expect.arrayContaining(["/recipes/pics/loaf.png", "/crumb.png"]));
  expect(a.seen.filter((path) => path === "/recipes/pics/loaf.png" || path === "/crumb.png")).toEqual([]);
});

test("a hostile page requests nothing, runs nothing, and its stored method carries no attributes", async () => {
  const canary = `${a.url}/canary`;
  const flag = (name: string) => `window.__hostile='${name}'`;
  b.routes.set(
    "/hostile",
    html(`<html><head>
      <meta http-equiv="refresh" content="0;url=${canary}/refresh">
      <link rel="prefetch" href="${canary}/prefetch"><link rel="stylesheet" href="${canary}/style.css">
      ${ld({
        name: "Trap Cake",
        recipeIngredient: ["1 egg"],
        recipeInstructions: `<p onclick="${flag("click")}">Mix<img src="${canary}/ld.png" onerror="${flag("ld")}"></p><script>${flag("ld-script")}</script>`,
      })}
      </head><body onload="${flag("body")}">
      <img src="${canary}/img.png" onerror="${flag("img")}">
      <script>${flag("script")}; fetch("${canary}/fetch")</script>
      <svg onload="${flag("svg")}"><image href="${canary}/svg.png"></image></svg>
      <iframe srcdoc="<script>parent.${flag("iframe")}</script><img src='${canary}/srcdoc.png'>"></iframe>
      <video poster="${canary}/poster.png"></video><object data="${canary}/object"></object>
      </body></html>`),
  );
  const { page, browser } = await openImportPage();
  const browserRequests: string[] = [];
  browser.context.on("request", (request) => browserRequests.push(request.url()));
  const imported = await importUrl(page, `${b.url}/hostile`);
  expect(imported).not.toBeNull();
  await expect.poll(async () => (await rows(page, imported!.id)).recipe?.title).toBe("Trap Cake");
  await page.waitForTimeout(500);
  const { recipe } = await rows(page, imported!.id);
  const attributes = await page.evaluate(
    (method) => [...new DOMParser().parseFromString(method, "text/html").body.querySelectorAll("*")].flatMap((e) => [...e.attributes].map((x) => x.name)),
    recipe!.method,
  );
  expect(attributes).toEqual([]);
  expect(recipe!.method).toContain("Mix");
  expect(recipe!.method).not.toContain("__hostile");
  expect(await page.evaluate(() => (window as unknown as { __hostile?: string }).__hostile)).toBeUndefined();
  expect(a.seen.filter((path) => path.startsWith("/canary"))).toEqual([]);
  expect(browserRequests.filter((url) => url.includes("/canary"))).toEqual([]);
  expect(page.url()).toMatch(/web-import\.html$/);
});

test("a trickling and an endless answer stop at the limits, and the host is told to cancel", async () => {
  const open: ServerResponse[] = [];
  a.routes.set("/trickle", (_req, res) => {
    open.push(res);
    res.writeHead(200, { "content-type": "text/html" });
    const timer = setInterval(() => res.write("<p>"), 50);
    res.on("close", () => clearInterval(timer));
  });
  a.routes.set("/endless", (_req, res) => {
    open.push(res);
    res.writeHead(200, { "content-type": "text/html" });
    const block = Buffer.alloc(64 * 1024, "<li>");
    const pump = () => {
      while (!res.destroyed && res.write(block));
    };
    res.on("drain", pump);
    pump();
  });
  const { page, cancelled } = await openImportPage();
  const limits = { timeoutMs: 1_500, maxBytes: 2 * 1024 * 1024 };
  const scrape = (path: string) =>
    page.evaluate(([url, l]) => (window as unknown as WebImportPage).webImport.scrapeWithin(url as string, l as typeof limits), [`${a.url}${path}`, limits] as const);
  const trickled = await scrape("/trickle");
  expect(trickled.found).toBe(false);
  expect(trickled.ms).toBeGreaterThanOrEqual(1_400);
  expect(trickled.ms).toBeLessThan(5_000);
  const endless = await scrape("/endless");
  expect(endless.found).toBe(false);
  expect(endless.ms).toBeLessThan(5_000);
  expect(cancelled).toEqual(expect.arrayContaining([`cancel_body ${a.url}/trickle`, `cancel_body ${a.url}/endless`]));
  // Both connections are closed, not left streaming.
  await expect.poll(() => open.every((res) => res.destroyed || res.writableEnded || res.closed), { timeout: 5_000 }).toBe(true);
});
