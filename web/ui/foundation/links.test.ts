// @vitest-environment jsdom
import { generateMnemonic, validateMnemonic } from "@scure/bip39";
import { wordlist } from "@scure/bip39/wordlists/english.js";
import { describe, expect, test, vi } from "vitest";
import { isDesktopHost, isMobileShell, isNativeApp, MOBILE_SHELL_GLOBAL } from "./host.ts";
import { cameFromOutside, handleOpenedUrl, linkTexts } from "./opened-links.ts";
import {
  PRODUCT_WEB_URL,
  decodeSyncCode,
  encodeSyncCode,
  examineSyncLink,
  parseSyncCode,
  syncLinkCandidate,
  syncLinkFor,
  withoutSyncLink,
  withoutSyncParams,
} from "./sync-link.ts";

const b64 = (text: string) => btoa(text);
const isPhrase = (text: string) => validateMnemonic(text, wordlist);
const phrase12 = generateMnemonic(wordlist, 128);
const eleven = phrase12.split(" ").slice(0, 11).join(" ");
const badChecksum = Array(12).fill("abandon").join(" ");

describe("decodeSyncCode", () => {
  test.each([
    ["padded base64", "aGVsbG8=", "hello"],
    ["padding left out", "aGVsbG8", "hello"],
    ["blanks inside are skipped", "aGVs bG8=", "hello"],
    ["a line break inside is skipped", "aGVs\nbG8=", "hello"],
    ["one character per decoded byte", "w6k=", "\u00c3\u00a9"],
    ["a character outside the alphabet", "aGVsbG8*", ""],
    ["the URL-safe alphabet is not standard base64", "-_-_", ""],
    ["a length that cannot be base64", "aGVsb", ""],
    ["empty text", "", ""],
  ])("%s", (_rule, input, expected) => {
    expect(decodeSyncCode(input)).toBe(expected);
  });
});

describe("parseSyncCode", () => {
  const twelveWords = Array.from({ length: 12 }, (_, i) => `w${i}`).join(" ");
  const elevenWords = twelveWords.split(" ").slice(0, 11).join(" ");
  test.each([
    ["the link of a phrase", syncLinkFor(phrase12), phrase12],
    ["the fragment ends at a second mark", `https://x/sync#mnemonic=${b64(phrase12)}#mnemonic=${b64("other")}`, phrase12],
    ["a link form returns what decodes, whatever its length", `https://x/sync#mnemonic=${b64("two words")}`, "two words"],
    ["an empty fragment value is the empty text", "https://x/sync#mnemonic=", ""],
    ["a fragment that is not base64 is the empty text", "https://x/sync#mnemonic=not*base64", ""],
    ["the query form ends at the first &", `https://x/sync?mnemonic=${b64(phrase12)}&x=1`, phrase12],
    ["an empty query value is no code", "https://x/sync?mnemonic=&x=1", null],
    ["the fragment wins over the query", `https://x/sync?mnemonic=${b64("q")}#mnemonic=${b64(phrase12)}`, phrase12],
    ["bare base64 of 12 words", b64(twelveWords), twelveWords],
    ["bare base64 of 11 words is no code", b64(elevenWords), null],
    ["a text that is neither", "https://example.org/recipe/1", null],
  ])("%s", (_rule, scanned, expected) => {
    expect(parseSyncCode(scanned)).toBe(expected);
  });

  test.each([
    ["12", 128],
    ["24", 256],
  ])("a %s-word phrase comes back from its link, its code and its bare form", (_words, bits) => {
    const phrase = generateMnemonic(wordlist, bits);
    const link = syncLinkFor(phrase);
    expect(link).toBe(`${PRODUCT_WEB_URL}/sync#mnemonic=${encodeSyncCode(phrase)}`);
    expect(PRODUCT_WEB_URL).toMatch(/^https:\/\/[^/]+$/);
    expect(decodeSyncCode(encodeSyncCode(phrase))).toBe(phrase);
    expect(parseSyncCode(link)).toBe(phrase);
    expect(parseSyncCode(encodeSyncCode(phrase))).toBe(phrase);
  });

  test("no phrase, no link", () => {
    expect(syncLinkFor("")).toBe("");
  });
});

describe("sync-link test", () => {
  test.each([
    ["11 words in the fragment ask nothing", { search: "", hash: `#mnemonic=${b64(eleven)}` }, { kind: "none" }],
    ["12 words in the fragment ask", { search: "", hash: `#mnemonic=${b64(phrase12)}` }, { kind: "ask", phrase: phrase12 }],
    [
      "the fragment ends at a second mnemonic=",
      { search: "", hash: `#x&mnemonic=${b64(phrase12)}mnemonic=zzz` },
      { kind: "ask", phrase: phrase12 },
    ],
    [
      "sync is used before mnemonic",
      { search: `?mnemonic=${encodeURIComponent(b64(eleven))}&sync=${encodeURIComponent(b64(phrase12))}`, hash: "" },
      { kind: "ask", phrase: phrase12 },
    ],
    [
      "an empty sync falls back to mnemonic",
      { search: `?sync=&mnemonic=${encodeURIComponent(b64(phrase12))}`, hash: "" },
      { kind: "ask", phrase: phrase12 },
    ],
    [
      "an empty fragment value falls back to the query",
      { search: `?sync=${encodeURIComponent(b64(phrase12))}`, hash: "#mnemonic=" },
      { kind: "ask", phrase: phrase12 },
    ],
    ["12 words with a bad checksum are no phrase", { search: `?sync=${b64(badChecksum)}`, hash: "" }, { kind: "invalid" }],
    ["a value that is not base64 is no candidate", { search: "?sync=%%%", hash: "" }, { kind: "none" }],
    ["no link at all", { search: "?category=c", hash: "#top" }, { kind: "none" }],
  ])("%s", (_rule, location, expected) => {
    expect(examineSyncLink(location, isPhrase)).toEqual(expected);
  });

  test("the candidate is kept as decoded, blanks around it included", () => {
    expect(syncLinkCandidate({ search: `?sync=${b64(` ${phrase12}`)}`, hash: "" })).toBe(` ${phrase12}`);
  });

  test("taking the link out keeps the rest of the address", () => {
    expect(withoutSyncLink({ pathname: "/recipes", search: "?category=c&sync=abc&mnemonic=d", hash: "#mnemonic=x" })).toEqual({
      pathname: "/recipes",
      search: "?category=c",
      hash: "",
    });
    expect(withoutSyncParams("?sync=abc")).toBe("");
    expect(withoutSyncParams("?recipeId=R")).toBe("?recipeId=R");
  });
});

describe("handleOpenedUrl", () => {
  test.each([
    ["an import link keeps its query", "sorbel://import?url=https%3A%2F%2Fexample.test%2Fr", "/import?url=https%3A%2F%2Fexample.test%2Fr"],
    ["a path of /import counts as import", "sorbel://x/import?url=a", "/import?url=a"],
    ["a recipe host opens the recipes screen", "sorbel://recipe/7", "/recipes"],
    ["a path under /recipes opens the recipes screen", "https://sorbel.app/recipes/abc?x=1", "/recipes"],
    ["a settings link is ignored", "sorbel://settings", null],
    ["a path of /importer is not import", "sorbel://x/importer", null],
    ["unparsable text is ignored", "not a link", null],
  ])("%s", (_rule, url, expected) => {
    const navigate = vi.fn();
    handleOpenedUrl(url, navigate);
    const toImport = expected?.startsWith("/import") === true;
    expect(navigate.mock.calls).toEqual(
      expected === null ? [] : [[expected, toImport ? { replace: true, state: { openedLink: expect.any(String) } } : { replace: true }]],
    );
    // Only an import arrives marked as asked for from outside.
    for (const [, options] of navigate.mock.calls as [string, { state?: unknown }][]) {
      expect(cameFromOutside(options.state)).toBe(toImport);
    }
  });

  test("a mark the page did not give out is no arrival", () => {
    for (const state of [null, undefined, "x", { openedLink: "00000000-0000-4000-8000-000000000000" }, { openedLink: 1 }]) {
      expect(cameFromOutside(state)).toBe(false);
    }
  });

  test("an announcement's payload keeps only link texts", () => {
    expect(linkTexts(["a", 3, null, "b"])).toEqual(["a", "b"]);
    expect(linkTexts("sorbel://import")).toEqual([]);
  });
});

describe("host detection", () => {
  test("a global added after load is seen at the next call", () => {
    const w = window as unknown as Record<string, unknown>;
    expect([isDesktopHost(), isMobileShell(), isNativeApp()]).toEqual([false, false, false]);
    w.__SORBEL_BRIDGE__ = {};
    expect([isDesktopHost(), isNativeApp()]).toEqual([true, true]);
    delete w.__SORBEL_BRIDGE__;
    w.__SORBEL__ = {};
    expect(isDesktopHost()).toBe(true);
    delete w.__SORBEL__;
    w[MOBILE_SHELL_GLOBAL] = {};
    expect([isDesktopHost(), isMobileShell(), isNativeApp()]).toEqual([false, true, true]);
    delete w[MOBILE_SHELL_GLOBAL];
  });
});
