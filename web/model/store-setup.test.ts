import { describe, expect, test, vi } from "vitest";
import { entropyToMnemonic, validateMnemonic } from "@scure/bip39";
import { wordlist } from "@scure/bip39/wordlists/english.js";
import type { StoreDeps } from "../store/client/index.ts";
import { createConsole, createRandomBytes, createTime } from "../store/core/index.ts";
import { appStoreConfig, createAppStore, createRestoreFromMnemonic, invalidMnemonicMessage } from "./store-setup.ts";

// A worker that records what the page posts and lets the test answer.
function fakeWorker() {
  const posted: unknown[] = [];
  let toPage: (message: unknown) => void = () => undefined;
  return {
    posted,
    answer: (message: unknown) => toPage(message),
    createDbWorker: () => ({
      postMessage: (message: unknown) => posted.push(message),
      onMessage: (callback: (message: never) => void) => {
        toPage = callback as (message: unknown) => void;
      },
    }),
  };
}

function storeDeps(worker: ReturnType<typeof fakeWorker>, lines: unknown[][]): StoreDeps {
  const sink = Object.fromEntries(
    ["log", "info", "warn", "debug", "error", "dir", "table", "count", "assert", "trace", "time", "timeEnd", "timeLog"].map((name) => [
      name,
      (...args: unknown[]) => lines.push(args),
    ]),
  ) as unknown as Console;
  return {
    console: createConsole({ enableLogging: true }, sink),
    createDbWorker: worker.createDbWorker as unknown as StoreDeps["createDbWorker"],
    randomBytes: createRandomBytes(),
    reloadApp: () => undefined,
    time: createTime(),
  };
}

describe("the page's store", () => {
  test("an empty relay address dials nothing", () => {
    expect(appStoreConfig("").transports).toEqual([]);
    expect(appStoreConfig("wss://r.example/").transports).toEqual([{ type: "WebSocket", url: "wss://r.example/" }]);
  });

  test("posts init with the tables, indexes and relay; prints worker errors with the sync prefix, never the token", async () => {
    const worker = fakeWorker();
    const lines: unknown[][] = [];
    createAppStore(storeDeps(worker, lines), "ws://127.0.0.1:9/?token=secret-token-1");
    await Promise.resolve();
    const init = worker.posted.find((m) => (m as { type: string }).type === "init") as {
      config: { transports: unknown };
      dbSchema: { tables: Record<string, Set<string>>; indexes: { name: string }[] };
    };
    expect(init.config.transports).toEqual([{ type: "WebSocket", url: "ws://127.0.0.1:9/?token=secret-token-1" }]);
    expect(Object.keys(init.dbSchema.tables)).toHaveLength(16);
    expect(init.dbSchema.indexes.map((i) => i.name)).toContain("ingredients_recipeId");

    const error = { type: "SqliteError", error: { type: "TransferableError", error: { message: "disk" } } };
    worker.answer({ type: "onError", error });
    await Promise.resolve();
    expect(lines.filter((l) => l[0] === "[quenli] sync error:")).toEqual([["[quenli] sync error:", error]]);
    expect(JSON.stringify(lines)).not.toContain("secret-token-1");
  });
});

describe("restoring from a phrase", () => {
  const phrase12 = entropyToMnemonic(new Uint8Array(16).fill(7), wordlist);
  const phrase24 = entropyToMnemonic(new Uint8Array(32).fill(9), wordlist);
  const words = phrase12.split(" ");
  const otherWord = wordlist.find((w) => !validateMnemonic([...words.slice(0, 11), w].join(" "), wordlist))!;

  test.each([
    ["a leading blank", ` ${phrase12}`],
    ["eleven words", words.slice(0, 11).join(" ")],
    ["a word outside the list", [...words.slice(0, 11), "sorbel"].join(" ")],
    ["a wrong checksum", [...words.slice(0, 11), otherWord].join(" ")],
    ["two blanks between words", phrase12.replace(" ", "  ")],
    ["nothing", ""],
  ])("%s: the error toast, and nothing is sent", async (_, text) => {
    const restoreAppOwner = vi.fn(async () => undefined);
    const showError = vi.fn();
    await createRestoreFromMnemonic({ restoreAppOwner }, showError)(text);
    expect(restoreAppOwner).not.toHaveBeenCalled();
    expect(showError).toHaveBeenCalledWith(invalidMnemonicMessage);
  });

  test.each([
    ["12 words", phrase12],
    ["24 words", phrase24],
  ])("a valid phrase of %s restores once", async (_, text) => {
    const restoreAppOwner = vi.fn(async () => undefined);
    const showError = vi.fn();
    await createRestoreFromMnemonic({ restoreAppOwner }, showError)(text);
    expect(restoreAppOwner).toHaveBeenCalledTimes(1);
    expect(restoreAppOwner).toHaveBeenCalledWith(text);
    expect(showError).not.toHaveBeenCalled();
  });
});
