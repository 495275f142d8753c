import { expect, test } from "vitest";
import { relayTransportUrl } from "../../model/relay-settings.ts";
import { carryTokenInProtocols, RELAY_SUBPROTOCOL } from "./relay-token.ts";

// The base64url of the token's UTF-8 bytes, decoded the way the relay does.
const tokenOf = (protocols: string | string[] | undefined): string | undefined => {
  const item = (typeof protocols === "string" ? [protocols] : (protocols ?? [])).find((p) => p.startsWith("token."));
  if (item === undefined) return undefined;
  const base64 = item.slice("token.".length).replaceAll("-", "+").replaceAll("_", "/");
  return new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
};

test.each([
  { rule: "no token: nothing changes", url: "wss://relay.example/", address: "wss://relay.example/", token: undefined },
  { rule: "a plain token", url: "wss://relay.example/?token=abc123", address: "wss://relay.example/", token: "abc123" },
  {
    rule: "other parameters stay in the address",
    url: "wss://relay.example/sync?v=1&token=a%26b&trace=9",
    address: "wss://relay.example/sync?v=1&trace=9",
    token: "a&b",
  },
  {
    rule: "reserved, blank and non-ASCII characters",
    url: "ws://127.0.0.1:7/?token=%2B%2F%3D%20s%C3%B6%F0%9F%8D%B2",
    address: "ws://127.0.0.1:7/",
    token: "+/= sö🍲",
  },
  { rule: "the last token counts, as at the relay", url: "wss://r.example/?token=old?token=new", address: "wss://r.example/", token: "new" },
  { rule: "a broken escape is kept as typed", url: "wss://r.example/?token=100%", address: "wss://r.example/", token: "100%" },
])("$rule", ({ url, address, token }) => {
  const carried = carryTokenInProtocols(url);
  expect(carried.url).toBe(address);
  expect(carried.url).not.toContain("token");
  expect(tokenOf(carried.protocols)).toBe(token);
  if (token !== undefined) {
    expect(carried.protocols?.[0]).toBe(RELAY_SUBPROTOCOL);
    // Every character must be allowed in a subprotocol name (an HTTP token).
    for (const p of carried.protocols ?? []) expect(p).toMatch(/^[A-Za-z0-9!#$%&'*+.^_`|~-]+$/);
  } else {
    expect(carried.protocols).toBeUndefined();
  }
});

test("what the settings store is carried whole", () => {
  const token = "s3cret & more#1";
  const url = relayTransportUrl({ getItem: (key) => (key === "sorbel-relay-token" ? token : "wss://relay.example/?a=1") }, "");
  const carried = carryTokenInProtocols(url, "extra");
  expect(carried.url).toBe("wss://relay.example/?a=1");
  expect(tokenOf(carried.protocols)).toBe(token);
  expect(carried.protocols).toEqual([RELAY_SUBPROTOCOL, "extra", expect.stringMatching(/^token\./)]);
});
