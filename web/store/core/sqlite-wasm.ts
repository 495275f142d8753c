// SQLite's WebAssembly, fetched and compiled as soon as a worker asks for it, so
// that the download and the compile overlap the loading of the worker's script.
import wasmUrl from "@sqlite.org/sqlite-wasm/sqlite3.wasm?url";

let compiled: Promise<WebAssembly.Module> | undefined;

// A server that names another content type still gets the module compiled, from the bytes.
const compile = async (): Promise<WebAssembly.Module> => {
  try {
    return await WebAssembly.compileStreaming(fetch(wasmUrl, { credentials: "same-origin" }));
  } catch {
    const response = await fetch(wasmUrl, { credentials: "same-origin" });
    return WebAssembly.compile(await response.arrayBuffer());
  }
};

/** Starts the fetch and compile, once per worker. */
export function startSqliteWasm(): void {
  if (compiled !== undefined) return;
  compiled = compile();
  // Not unhandled while the worker's script loads: whoever opens the store hears of it, and falls back.
  compiled.catch(() => undefined);
}

/** The module compiled since `startSqliteWasm`; undefined when nothing started it. */
export const startedSqliteWasm = (): Promise<WebAssembly.Module> | undefined => compiled;
