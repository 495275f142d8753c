// The host's real page scripts in the browser, with the test answering the
// commands they send in place of the host.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { baseUrl, launch, type Browser } from "./harness.ts";

const SCRIPTS = resolve(import.meta.dirname, "../../host/src/bridge/scripts");
export const KEY = "00112233445566778899aabbccddeeff";

export type Call = { key: string; id: number; service: string; command: string; args: Record<string, unknown> };
/** The host's answer to a call; nothing leaves the call waiting. */
export type Answer = { ok: boolean; value: unknown } | undefined;
export type Host = (call: Call) => Answer | Promise<Answer>;

export function pageScripts(origin: string): string[] {
  return readFileSync(resolve(SCRIPTS, "order.txt"), "utf8")
    .split("\n")
    .filter((name) => name.trim() !== "")
    .map((name) =>
      readFileSync(resolve(SCRIPTS, name), "utf8")
        .replaceAll("@HOST_ORIGIN@", origin)
        .replaceAll("@INVOCATION_KEY@", KEY)
        .replaceAll("@BINDING@", "__sorbelPost"),
    );
}

export const ok = (value: unknown): Answer => ({ ok: true, value });
export const failed = (message: string): Answer => ({ ok: false, value: message });
export const b64 = (bytes: ArrayLike<number> | Buffer): string => Buffer.from(bytes as Uint8Array).toString("base64");

/** Opens `path` of the test build with the host's scripts answered by `host`; every call is recorded. */
export async function openWithHost(
  host: Host,
  options: { path?: string; viewport?: { width: number; height: number } } = {},
): Promise<{ page: Page; calls: Call[]; browser: Browser }> {
  const browser = await launch(options.viewport === undefined ? {} : { viewport: options.viewport });
  const calls: Call[] = [];
  await browser.context.exposeBinding("__sorbelPost", async ({ page }, payload: string) => {
    const call = JSON.parse(payload) as Call;
    calls.push(call);
    const answer = await host(call);
    if (!answer) return;
    await page.evaluate(
      ([id, good, value]) =>
        (window as unknown as { __SORBEL_BRIDGE__: { settle(i: unknown, o: unknown, v: unknown): void } }).__SORBEL_BRIDGE__.settle(id, good, value),
      [call.id, answer.ok, answer.value] as const,
    );
  });
  for (const script of pageScripts(new URL(baseUrl()).origin)) await browser.context.addInitScript(script);
  const page = await browser.open(options.path ?? "/test-pages/host-bridge.html");
  return { page, calls, browser };
}
