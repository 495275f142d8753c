import { describe, expect, it } from "vitest";
import { answerFromCache, codeCacheName, dropOtherBuilds, keptPaths, routeRequest, type Route } from "./code-cache.ts";

const ORIGIN = "http://sorbel.localhost";
const FILES = keptPaths(["/assets/db-worker-gate-D1t0rmZG.js", "/assets/sqlite3-DBpDb1lf.wasm", "/assets/naïve Ünï.js"], ORIGIN);

describe("routeRequest", () => {
  const cases: [string, { method?: string; mode?: RequestMode; url: string }, Route][] = [
    ["a kept script", { url: `${ORIGIN}/assets/db-worker-gate-D1t0rmZG.js` }, "cache"],
    ["the WebAssembly, as a worker's fetch asks for it", { mode: "cors", url: `${ORIGIN}/assets/sqlite3-DBpDb1lf.wasm` }, "cache"],
    ["a kept file whose name the address percent-encodes", { url: `${ORIGIN}/assets/na%C3%AFve%20%C3%9Cn%C3%AF.js` }, "cache"],
    ["a kept file asked with a query", { url: `${ORIGIN}/assets/sqlite3-DBpDb1lf.wasm?v=2` }, "host"],
    ["a kept file's name written to the cache by another method", { method: "POST", url: `${ORIGIN}/assets/sqlite3-DBpDb1lf.wasm` }, "host"],
    ["a file of a newer build", { url: `${ORIGIN}/assets/db-worker-gate-Zz9newer.js` }, "host"],
    ["the document", { url: `${ORIGIN}/` }, "host"],
    ["a navigation to a kept file", { mode: "navigate", url: `${ORIGIN}/assets/db-worker-gate-D1t0rmZG.js` }, "refuse"],
    ["a navigation inside the folder", { mode: "navigate", url: `${ORIGIN}/assets/` }, "refuse"],
    ["a look-alike host", { url: "http://sorbel.localhost.example.org/assets/sqlite3-DBpDb1lf.wasm" }, "pass"],
    ["the origin on another port", { url: "http://sorbel.localhost:8080/assets/sqlite3-DBpDb1lf.wasm" }, "pass"],
    ["the relay", { mode: "cors", url: "https://relay.sorbel.app/time" }, "pass"],
    ["an outside navigation", { mode: "navigate", url: "https://example.org/" }, "pass"],
    ["an address that does not parse", { url: "http://[::1" }, "pass"],
  ];
  it.each(cases)("%s", (_rule, request, route) => {
    expect(routeRequest({ method: "GET", mode: "same-origin", ...request }, ORIGIN, FILES)).toBe(route);
  });
});

/** Cache Storage as the worker sees it, in memory, keyed by address. */
function memoryCaches(initial: Record<string, Record<string, string>> = {}) {
  const stores = new Map(Object.entries(initial).map(([name, entries]) => [name, new Map(Object.entries(entries))]));
  const open = async (name: string) => {
    const store = stores.get(name) ?? new Map<string, string>();
    stores.set(name, store);
    return {
      match: async (request: Request) => {
        const body = store.get(request.url);
        return body === undefined ? undefined : new Response(body);
      },
    } as unknown as Cache;
  };
  return {
    stores,
    caches: {
      open,
      keys: async () => [...stores.keys()],
      delete: async (name: string) => stores.delete(name),
    },
  };
}

describe("dropOtherBuilds", () => {
  it("removes every earlier build's cache and keeps this build's and any other", async () => {
    const { caches, stores } = memoryCaches({
      [codeCacheName("old1")]: {},
      [codeCacheName("0123abcd")]: {},
      [codeCacheName("old2")]: {},
      "someone-elses": {},
    });
    await dropOtherBuilds(caches, codeCacheName("0123abcd"));
    expect([...stores.keys()].sort()).toEqual([codeCacheName("0123abcd"), "someone-elses"].sort());
  });
});

describe("answerFromCache", () => {
  const url = `${ORIGIN}/assets/sqlite3-DBpDb1lf.wasm`;
  it("answers a kept file without asking the host", async () => {
    const { caches } = memoryCaches({ [codeCacheName("v")]: { [url]: "kept bytes" } });
    const asked: string[] = [];
    const response = await answerFromCache(caches, codeCacheName("v"), new Request(url), async (r) => {
      asked.push(r.url);
      return new Response("host bytes");
    });
    expect(await response.text()).toBe("kept bytes");
    expect(asked).toEqual([]);
  });

  it("asks the host for a file the cache has lost, and only this build's cache counts", async () => {
    const { caches } = memoryCaches({ [codeCacheName("older")]: { [url]: "an older build's bytes" } });
    const response = await answerFromCache(caches, codeCacheName("v"), new Request(url), async () => new Response("host bytes"));
    expect(await response.text()).toBe("host bytes");
  });
});
