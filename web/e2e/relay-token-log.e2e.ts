// The relay token is a secret: a connection that fails (the relay down) makes
// the browser print the socket's address to the console and to its log file,
// so the token must not travel in the address.
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { expect, test } from "vitest";
import { launch, newProfileDir } from "./harness.ts";

const TOKEN = "tok-Z9q&x y+ü";

/** A loopback port nothing listens on. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  await new Promise((ok) => server.close(ok));
  if (address === null || typeof address === "string") throw new Error("no port");
  return address.port;
}

test("failed relay connections leave the address in the console and the browser's log, never the token", async () => {
  const port = await closedPort();
  const profile = newProfileDir();
  const logFile = join(profile, "chromium.log");
  const browser = await launch({ profileDir: profile, args: ["--enable-logging", `--log-file=${logFile}`, "--v=0"] });
  browser.expectErrors(/WebSocket connection to/);
  await browser.context.addInitScript(
    ([url, token]) => {
      if (window.location.protocol !== "http:") return;
      window.localStorage.setItem("sorbel-relay-url", url);
      window.localStorage.setItem("sorbel-relay-token", token);
    },
    [`ws://127.0.0.1:${port}/sync`, TOKEN] as const,
  );
  const lines: string[] = [];
  browser.context.on("console", (message) => lines.push(message.text()));
  const page = await browser.open("/recipes");
  const cdp = await browser.context.newCDPSession(page);
  cdp.on("Log.entryAdded", ({ entry }: { entry: { text: string; url?: string } }) => lines.push(`${entry.text} ${entry.url ?? ""}`));
  await cdp.send("Log.enable");
  // Two failed attempts at least, each printed by the browser.
  await expect.poll(() => lines.filter((l) => l.includes(`ws://127.0.0.1:${port}/sync`)).length, { timeout: 30_000 }).toBeGreaterThanOrEqual(2);
  await browser.close();

  const log = existsSync(logFile) ? readFileSync(logFile, "utf8") : "";
  const everything = [...lines, log].join("\n");
  for (const form of [TOKEN, encodeURIComponent(TOKEN), "tok-Z9q", "token="]) expect(everything).not.toContain(form);
});
