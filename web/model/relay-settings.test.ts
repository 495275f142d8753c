import { describe, expect, test } from "vitest";
import { RELAY_TOKEN_KEY, RELAY_URL_KEY, readRelaySettings, relayTransportUrl, relayUrlProblem, saveRelaySettings } from "./relay-settings.ts";

const DEFAULT = "wss://relay.example";
const settings = (values: Record<string, string>) => ({ getItem: (key: string) => values[key] ?? null });

test.each([
  ["no settings: the default without a query", {}, DEFAULT],
  ["an empty address counts as missing", { [RELAY_URL_KEY]: "" }, DEFAULT],
  ["a chosen address", { [RELAY_URL_KEY]: "ws://127.0.0.1:4000/" }, "ws://127.0.0.1:4000/"],
  ["an empty token counts as missing", { [RELAY_TOKEN_KEY]: "" }, DEFAULT],
  ["a URL-safe token is appended as it is", { [RELAY_TOKEN_KEY]: "abc-DEF_123" }, `${DEFAULT}?token=abc-DEF_123`],
  ["a token with & and # stays one parameter", { [RELAY_TOKEN_KEY]: "a&b#c" }, `${DEFAULT}?token=a%26b%23c`],
  ["a token with blanks stays one parameter", { [RELAY_TOKEN_KEY]: "my secret" }, `${DEFAULT}?token=my%20secret`],
  [
    "an address that already has a query gets the token as a further parameter",
    { [RELAY_URL_KEY]: "wss://r.example/sync?region=eu", [RELAY_TOKEN_KEY]: "t0k" },
    "wss://r.example/sync?region=eu&token=t0k",
  ],
])("%s", (_, values, expected) => {
  expect(relayTransportUrl(settings(values), DEFAULT)).toBe(expected);
});

test("the relay reads back the token it was given", () => {
  const token = "p&ss w#rd?=";
  const url = new URL(relayTransportUrl(settings({ [RELAY_TOKEN_KEY]: token, [RELAY_URL_KEY]: "wss://r.example/?a=1" }), DEFAULT));
  expect(url.searchParams.get("token")).toBe(token);
  expect(url.searchParams.get("a")).toBe("1");
});

describe("saving and reading back the relay fields", () => {
  const storage = (values: Record<string, string> = {}) => {
    const map = new Map(Object.entries(values));
    return {
      map,
      getItem: (key: string) => map.get(key) ?? null,
      setItem: (key: string, value: string) => void map.set(key, value),
      removeItem: (key: string) => void map.delete(key),
    };
  };
  const refuse = () => {
    throw new DOMException("quota", "QuotaExceededError");
  };

  test("trimmed texts are stored; blank ones remove their key", () => {
    const kept = storage({ [RELAY_URL_KEY]: "ws://old", [RELAY_TOKEN_KEY]: "old" });
    expect(saveRelaySettings(() => kept, { url: "  ws://127.0.0.1:9/  ", token: "   " })).toBe(true);
    expect([...kept.map]).toEqual([[RELAY_URL_KEY, "ws://127.0.0.1:9/"]]);
    expect(saveRelaySettings(() => kept, { url: " ", token: " t0k " })).toBe(true);
    expect([...kept.map]).toEqual([[RELAY_TOKEN_KEY, "t0k"]]);
    expect(readRelaySettings(() => kept)).toEqual({ url: "", token: "t0k" });
  });

  test("a storage that refuses reads as empty fields and saves as a failure", () => {
    const full = { ...storage(), setItem: refuse };
    expect(saveRelaySettings(() => full, { url: "ws://x", token: "" })).toBe(false);
    expect(saveRelaySettings(refuse, { url: "", token: "" })).toBe(false);
    expect(readRelaySettings(refuse)).toEqual({ url: "", token: "" });
  });
});

test.each([
  ["blank is the default relay", "  ", null],
  ["a secure address", "wss://relay.example.com", null],
  ["a plain one with a port and path", "ws://192.168.1.20:8787/sync", null],
  ["blanks around are trimmed", "  wss://relay.example.com  ", null],
  ["words are no address", "not a url", "This is not an address: a relay address starts with wss:// or ws://, such as wss://relay.example.com."],
  ["a host without a scheme", "relay.example.com", "This is not an address: a relay address starts with wss:// or ws://, such as wss://relay.example.com."],
  ["a web address says which scheme to use", "https://relay.example.com", "A relay is reached over WebSocket: start the address with wss:// instead of https://."],
  ["plain http too", "http://localhost:8787", "A relay is reached over WebSocket: start the address with ws:// instead of http://."],
  ["another scheme", "ftp://relay.example.com", "A relay address starts with wss:// or ws://, not ftp:."],
])("relayUrlProblem: %s", (_rule, text, problem) => {
  expect(relayUrlProblem(text)).toBe(problem);
});
