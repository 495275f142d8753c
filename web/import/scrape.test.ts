// @vitest-environment jsdom
import { expect, test } from "vitest";
import { fetchWithLimits, type HostFetch } from "./fetch.ts";
import { imageUrlToDataUrl, type FitPicture } from "./save.ts";
import { resolvePictureUrls, scrapeRecipeUrl } from "./scrape.ts";
import { webImportDepsFor } from "../ui/import/web-import.ts";

const PAGE = `<html><head><title>Stew</title></head><body><ul><li>1 kg beef</li></ul>
  <article><img src="pics/a.jpg"><img src="/b.jpg"><img src="//cdn.example/c.jpg"><img src="javascript:alert(1)"><img src="data:image/png;base64,AAAA"><img src="data:text/html,x"></article></body></html>`;

/** A response whose url is the final address, as the host's and the browser's are. */
function answer(body: BodyInit | null, init: ResponseInit & { url?: string; localNetwork?: boolean } = {}): Response {
  const response = new Response(body, init);
  Object.defineProperty(response, "url", { value: init.url ?? "" });
  if (init.localNetwork !== undefined) Object.defineProperty(response, "localNetwork", { value: init.localNetwork });
  return response;
}

const once = (response: Response): HostFetch => async () => response;

/** A body that sends `chunk` every `everyMs` until it is cancelled, counting what it sent. */
function dripping(chunk: Uint8Array, everyMs: number) {
  const state = { sent: 0, cancelled: false };
  let timer: ReturnType<typeof setInterval> | undefined;
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      timer = setInterval(() => {
        controller.enqueue(chunk);
        state.sent += chunk.length;
      }, everyMs);
    },
    cancel() {
      state.cancelled = true;
      clearInterval(timer);
    },
  });
  return { body, state };
}

test("a page answered 404 is still read, and its pictures resolve against the final address", async () => {
  const page = await scrapeRecipeUrl("https://start.example/r/1", {
    fetch: once(answer(PAGE, { status: 404, url: "https://final.example/recipes/stew" })),
  });
  expect(page?.fromLocalNetwork).toBe(false);
  const recipe = page?.recipe;
  expect(recipe?.title).toBe("Stew");
  expect(recipe?.images).toEqual([
    "https://final.example/recipes/pics/a.jpg",
    "https://final.example/b.jpg",
    "https://cdn.example/c.jpg",
    "data:image/png;base64,AAAA",
  ]);
});

test.each([
  { rule: "a page from the internet keeps its pictures off the user's network", localNetwork: false, publicOnly: true },
  { rule: "a page from the user's own server may name pictures beside it", localNetwork: true, publicOnly: false },
])("$rule", async ({ localNetwork, publicOnly }) => {
  const page = await scrapeRecipeUrl("http://nas.home/soup", { fetch: once(answer(PAGE, { url: "http://nas.home/soup", localNetwork })) });
  expect(page?.fromLocalNetwork).toBe(localNetwork);
  const asked: (boolean | undefined)[] = [];
  const picture: HostFetch = async (_url, init) => {
    asked.push(init?.publicAddressesOnly);
    return answer(new Uint8Array([1, 2, 3]), { headers: { "content-type": "image/png" } });
  };
  const fit: FitPicture = async (dataUrl) => ({ ok: true, value: { dataUrl } });
  await imageUrlToDataUrl(page!.recipe.images[0]!, () => true, { ...webImportDepsFor(page!), fetch: picture, fit });
  expect(asked).toEqual([publicOnly ? true : undefined]);
});

test("a page without a recipe, or a failed request, gives none", async () => {
  expect(await scrapeRecipeUrl("https://a.example/", { fetch: once(answer("<p>hello</p>")) })).toBeUndefined();
  const refused: HostFetch = async () => {
    throw new Error("connection refused");
  };
  expect(await scrapeRecipeUrl("https://a.example/", { fetch: refused })).toBeUndefined();
});

test("an endless body stops at the size cap and is cancelled", async () => {
  const { body, state } = dripping(new Uint8Array(64 * 1024), 0);
  const fetched = await fetchWithLimits("https://a.example/", { timeoutMs: 10_000, maxBytes: 1024 * 1024 }, once(answer(body)));
  expect(fetched).toEqual({ ok: false, error: { type: "TooLarge", maxBytes: 1024 * 1024 } });
  await expect.poll(() => state.cancelled).toBe(true);
});

test("a trickling body stops at the deadline, and the request is aborted and cancelled", async () => {
  const { body, state } = dripping(new Uint8Array(1), 20);
  let signal: AbortSignal | undefined;
  const fetcher: HostFetch = async (_url, init) => {
    signal = init?.signal ?? undefined;
    return answer(body);
  };
  const started = Date.now();
  const fetched = await fetchWithLimits("https://a.example/", { timeoutMs: 300, maxBytes: 1024 * 1024 }, fetcher);
  expect(fetched).toEqual({ ok: false, error: { type: "TimedOut", timeoutMs: 300 } });
  expect(Date.now() - started).toBeLessThan(2_000);
  expect(signal?.aborted).toBe(true);
  await expect.poll(() => state.cancelled).toBe(true);
});

test("an answer that never comes stops at the deadline even when the transport ignores the abort", async () => {
  const silent: HostFetch = () => new Promise(() => undefined);
  expect(await fetchWithLimits("https://a.example/", { timeoutMs: 100, maxBytes: 10 }, silent)).toEqual({
    ok: false,
    error: { type: "TimedOut", timeoutMs: 100 },
  });
});

test("a head that arrives after the deadline has its body cancelled", async () => {
  const { body, state } = dripping(new Uint8Array(1), 20);
  const late: HostFetch = () => new Promise((resolve) => setTimeout(() => resolve(answer(body)), 200));
  expect((await fetchWithLimits("https://a.example/", { timeoutMs: 50, maxBytes: 10 }, late)).ok).toBe(false);
  await expect.poll(() => state.cancelled).toBe(true);
});

test("a body at the cap is read whole, with status, final address and type", async () => {
  const fetched = await fetchWithLimits(
    "https://a.example/",
    { timeoutMs: 1_000, maxBytes: 5 },
    once(answer("abcde", { status: 201, url: "https://b.example/", headers: { "content-type": "text/html; charset=utf-8" } })),
  );
  expect(fetched.ok && { ...fetched.value, bytes: [...fetched.value.bytes] }).toEqual({
    status: 201,
    ok: true,
    url: "https://b.example/",
    contentType: "text/html; charset=utf-8",
    bytes: [97, 98, 99, 100, 101],
    localNetwork: false,
  });
});

test.each([
  ["an address without a scheme against the page", ["x.png"], ["https://p.example/a/x.png"]],
  ["other schemes dropped", ["ftp://p.example/x.png", "file:///etc/passwd", "blob:https://p.example/1", "data:image/svg+xml,<svg/>"], ["data:image/svg+xml,<svg/>"]],
  ["blanks around an address", ["  /y.png "], ["https://p.example/y.png"]],
])("picture addresses: %s", (_rule, urls, resolved) => {
  expect(resolvePictureUrls(urls, "https://p.example/a/b")).toEqual(resolved);
});
