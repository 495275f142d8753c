// The build's side of the service worker (code-cache.sw.ts): the list of the
// build's content-named files and a version drawn from their names, written
// into the worker's script in place of its marker and into the document, from
// which the page registers the worker under that version.
import { createHash } from "node:crypto";
import { CODE_CACHE_VERSION_META, CODE_CACHE_WORKER } from "./code-cache-address.ts";

export { CODE_CACHE_WORKER };
const MARKER = /(["'`])__SORBEL_CODE_CACHE_BUILD__\1/;

export type CodeCacheBuild = { readonly version: string; readonly files: readonly string[] };

/**
 * The files under assets/ of a build's output, by their paths on the origin;
 * the version changes with any of them and with the worker's own script.
 */
export function codeCacheBuild(outputFiles: readonly string[], workerScript = ""): CodeCacheBuild {
  const files = [...new Set(outputFiles.map((f) => f.replaceAll("\\", "/")))]
    .filter((f) => f.startsWith("assets/"))
    .map((f) => `/${f}`)
    .sort();
  const version = createHash("sha256").update(files.join("\n")).update("\0").update(workerScript).digest("hex").slice(0, 16);
  return { version, files };
}

/** The worker's script with the build written in; a script without the marker is a broken build. */
export function writeCodeCacheBuild(script: string, build: CodeCacheBuild): string {
  if (!MARKER.test(script)) throw new Error(`${CODE_CACHE_WORKER} has no build marker`);
  // As a string literal again: the worker parses it, so any file name is safe.
  return script.replace(MARKER, () => JSON.stringify(JSON.stringify(build)));
}

/** The document with the build's version in its head. */
export function writeCodeCacheVersion(html: string, build: CodeCacheBuild): string {
  if (!html.includes("</head>")) throw new Error("the document has no head");
  return html.replace("</head>", () => `  <meta name="${CODE_CACHE_VERSION_META}" content="${build.version}" />\n  </head>`);
}
