import { describe, expect, it } from "vitest";
import { codeCacheBuild, writeCodeCacheBuild, writeCodeCacheVersion } from "./code-cache-build.ts";

describe("codeCacheBuild", () => {
  it("lists the build's files under assets/ once each, by their paths on the origin", () => {
    const build = codeCacheBuild([
      "index.html",
      "sw.js",
      "assets/sqlite3-DBpDb1lf.wasm",
      "assets\\interface-mAURuOcJ.js",
      "assets/interface-mAURuOcJ.js",
      "favicon.svg",
      "branding/SorbelIcon.png",
      "assets/Db.worker-BIM5Ar4Q.js",
    ]);
    expect(build.files).toEqual(["/assets/Db.worker-BIM5Ar4Q.js", "/assets/interface-mAURuOcJ.js", "/assets/sqlite3-DBpDb1lf.wasm"]);
    expect(build.version).toMatch(/^[0-9a-f]{16}$/);
  });

  it("has a new version when any file's name changes, whatever the order they were written in", () => {
    const files = ["assets/a-1111.js", "assets/b-2222.js", "assets/c-3333.wasm"];
    const version = codeCacheBuild(files).version;
    expect(codeCacheBuild([...files].reverse()).version).toBe(version);
    expect(codeCacheBuild(["assets/a-1111.js", "assets/b-2223.js", "assets/c-3333.wasm"]).version).not.toBe(version);
    expect(codeCacheBuild(files.slice(0, 2)).version).not.toBe(version);
    // Files outside assets/ are the host's alone and do not count.
    expect(codeCacheBuild([...files, "site.webmanifest"]).version).toBe(version);
    // A changed worker alone is a new build too: the browser's own update check never reaches the host.
    expect(codeCacheBuild(files, "self.addEventListener('fetch', a)").version).not.toBe(codeCacheBuild(files, "self.addEventListener('fetch', b)").version);
  });
});

describe("writeCodeCacheBuild", () => {
  const build = { version: "0123456789abcdef", files: ["/assets/a\"b-1.js", "/assets/ünï`${x}`-2.js", "/assets/back\\slash-3.js"] };

  // The script as the minifier may leave it: the marker in any of its quotes.
  it.each([`"`, `'`, "`"])("writes the build where the worker reads it, in %s quotes", (quote) => {
    const script = `var e=1;const BUILD=JSON.parse(${quote}__SORBEL_CODE_CACHE_BUILD__${quote});self.BUILD=BUILD;`;
    const written = writeCodeCacheBuild(script, build);
    const read = new Function("self", `${written}; return self.BUILD;`)({}) as unknown;
    expect(read).toEqual(build);
  });

  it("refuses a script without the marker", () => {
    expect(() => writeCodeCacheBuild("const BUILD = {};", build)).toThrow(/marker/);
  });
});

describe("writeCodeCacheVersion", () => {
  it("puts the version in the document's head", () => {
    const html = `<!doctype html><html><head><title>Sorbel App</title></head><body><div id="root"></div></body></html>`;
    const written = writeCodeCacheVersion(html, { version: "0123456789abcdef", files: [] });
    const head = written.slice(0, written.indexOf("</head>"));
    expect(head).toContain(`<meta name="sorbel-build" content="0123456789abcdef" />`);
    expect(written.replace(/\s*<meta name="sorbel-build"[^>]*>\s*/, "")).toBe(html);
  });

  it("refuses a document without a head", () => {
    expect(() => writeCodeCacheVersion("<p>broken", { version: "v", files: [] })).toThrow(/head/);
  });
});
