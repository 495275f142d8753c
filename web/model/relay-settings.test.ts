import { describe, expect, test } from "vitest";
import { RELAY_TOKEN_KEY, RELAY_URL_KEY, readRelaySettings, relayTransportUrl, saveRelaySettings } from "./relay-settings.ts";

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
