// The browser under the host asks no outside service for anything of its own
// (updates, safe-browsing lists, variations, reliability reports, translation,
// dictionaries, hints): every connection it would make goes to a loopback
// recorder, through a proxy for names and a resolver rule for the rest, while
// the host starts and is used. What comes at start (variations, on-demand
// components, the accounts list, page hints, autofill field types, the network
// time) comes within seconds.
import { readFileSync } from "node:fs";
import { createServer, type Server, type Socket } from "node:net";
import { resolve } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { addBrowserFlags, connect, startDisplay, withHost, type Display } from "./host-harness.ts";

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

/** Records the first line of every connection (a proxy's request line, or whatever a direct connection sends) and answers nothing useful. */
async function startRecorder(): Promise<{ server: Server; port: number; seen: string[] }> {
  const seen: string[] = [];
  const server = createServer((socket: Socket) => {
    let head = "";
    socket.on("data", (chunk: Buffer) => {
      if (head.includes("\n")) return;
      head += chunk.toString("latin1");
      if (head.includes("\n") || head.length > 512) {
        seen.push(head.split(/\r?\n/)[0]!.slice(0, 200));
        socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
    });
    socket.on("error", () => {});
    // A connection that never says anything (a TLS client waiting for nothing) is counted too.
    socket.setTimeout(2000, () => {
      if (!head.includes("\n")) seen.push(`(connection, ${head.length} bytes)`);
      socket.destroy();
    });
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("the recorder has no port");
  return { server, port: address.port, seen };
}

// The interface's own connection to its default relay is the program's, not the browser's.
const relayHost = (() => {
  const line = readFileSync(resolve(import.meta.dirname, "../../.env"), "utf8").match(/^VITE_DEFAULT_RELAY_URL=(.*)$/m);
  return line ? new URL(line[1]!.trim()).host : undefined;
})();
const ownSync = (line: string) => relayHost !== undefined && line.startsWith(`CONNECT ${relayHost}:443 `);

test("a start and the first minutes of use make no connection to any outside service", async () => {
  const recorder = await startRecorder();
  try {
    const errors = await withHost(
      display,
      async (home) => {
        const { browser, page } = await connect(home);
        await page.locator("[data-screen]").first().waitFor({ timeout: 60_000 });
        // Use: screens that load pictures, forms with text (spelling), a print preview's fonts.
        for (const label of ["Groceries", "Meal Plans", "Menus", "Magazines", "Settings", "Recipes"]) {
          await page.getByRole("link", { name: label }).first().click();
          await page.waitForTimeout(1500);
        }
        const field = page.getByRole("textbox").first();
        if ((await field.count()) > 0) await field.fill("Tomatoe soupp with basill");
        // Retries and the services that wait for the browser to settle.
        await page.waitForTimeout(20_000);
        await browser.close();
      },
      (home) =>
        addBrowserFlags(
          home,
          `--proxy-server=http://127.0.0.1:${recorder.port}`,
          `--host-resolver-rules=MAP * 127.0.0.1:${recorder.port}, EXCLUDE localhost, EXCLUDE 127.0.0.1, EXCLUDE sorbel.localhost`,
        ),
    );
    expect(recorder.seen.filter((line) => !ownSync(line)), "requests the browser made of its own").toEqual([]);
    expect(errors).toEqual([]);
  } finally {
    await new Promise((ok) => recorder.server.close(ok));
  }
}, 180_000);
