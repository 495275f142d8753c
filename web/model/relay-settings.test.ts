import { expect, test } from "vitest";
import { RELAY_TOKEN_KEY, RELAY_URL_KEY, relayTransportUrl } from "./relay-settings.ts";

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
