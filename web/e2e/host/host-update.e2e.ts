// Self-update in the host built with a loopback update source: a signed
// package is verified, its installer started and the host exits 0; a tampered
// one is refused and the host keeps running.
import { spawn } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { connect, consoleErrors, makeHome, startDisplay, type Display } from "./host-harness.ts";

const HOST = resolve(import.meta.dirname, "../../../build-san/host/tests/services/sorbel_update_test_host");

let display: Display;
beforeAll(async () => {
  display = await startDisplay();
});
afterAll(async () => {
  await display?.stop();
});

const { publicKey, privateKey } = generateKeyPairSync("ed25519");
const keyId = randomBytes(8);
const keySetting = (() => {
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x ?? "", "base64url");
  const line = Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64");
  return Buffer.from(`untrusted comment: minisign public key\n${line}\n`).toString("base64");
})();

function signatureFile(data: Buffer, comment: string): string {
  const signature = sign(null, createHash("blake2b512").update(data).digest(), privateKey);
  const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
  const line = Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64");
  return `untrusted comment: test signature\n${line}\ntrusted comment: ${comment}\n${global.toString("base64")}\n`;
}

async function withUpdateHost(tamper: boolean, body: (ctx: { evaluate(s: string): Promise<unknown>; exited: Promise<number | null>; running(): boolean; marker: string }) => Promise<void>): Promise<string> {
  const home = makeHome(display);
  const marker = join(home.dir, "installer-ran");
  const installer = Buffer.from(`#!/bin/sh\necho "$@" > "${marker}"\n`);
  const served = tamper ? Buffer.concat([installer, Buffer.from("# edited\n")]) : installer;
  const server = createServer((req, res) => {
    if (req.url === "/manifest.json") {
      const signature = Buffer.from(signatureFile(installer, "timestamp:1\tfile:sorbel-installer\tversion:0.3.0"));
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({
        version: "0.3.0",
        notes: "Faster search",
        pub_date: "2026-12-01T00:00:00Z",
        platforms: { "linux-x86_64": { url: `${base}/package`, signature: signature.toString("base64") } },
      }));
    } else {
      res.writeHead(200, { "content-type": "application/octet-stream" });
      res.end(served);
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const env = { ...home.env, SORBEL_TEST_UPDATE_ENDPOINT: `${base}/manifest.json`, SORBEL_TEST_UPDATE_KEY: keySetting };
  const child = spawn(HOST, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const exited = new Promise<number | null>((ok) => child.on("exit", (code) => ok(code)));
  try {
    const { browser, page } = await connect(home);
    await page.waitForFunction("typeof window.__SORBEL__ === 'object'");
    await body({ evaluate: (s) => page.evaluate(s), exited, running: () => child.exitCode === null, marker });
    await browser.close().catch(() => {});
  } finally {
    if (child.exitCode === null) child.kill("SIGTERM");
    await exited;
    server.close();
    await home.remove();
  }
  expect(consoleErrors(stderr), "console errors in the page or its workers").toEqual([]);
  return stderr;
}

test("a signed package is verified, its installer started with update arguments, and the host exits 0", async () => {
  await withUpdateHost(false, async ({ evaluate, exited, marker }) => {
    const offered = await evaluate(`(async () => {
      const update = await window.__SORBEL__.updater.check();
      void update.downloadAndInstall(() => {});
      return { version: update.version, current: update.currentVersion, body: update.body };
    })()`);
    expect(offered).toEqual({ version: "0.3.0", current: "0.2.0", body: "Faster search" });
    expect(await exited).toBe(0);
    expect(existsSync(marker) ? readFileSync(marker, "utf8").trim() : "installer did not run").toBe("--update");
  });
});

test("a tampered package is refused and the host keeps running", async () => {
  await withUpdateHost(true, async ({ evaluate, running, marker }) => {
    const outcome = await evaluate(`(async () => {
      const events = [];
      const update = await window.__SORBEL__.updater.check();
      const error = await update.downloadAndInstall((e) => events.push(e.event)).then(() => "installed", (e) => e);
      return { error, first: events[0], last: events[events.length - 1] };
    })()`);
    expect(outcome).toEqual({ error: "update failed: the package signature does not verify", first: "Started", last: "Finished" });
    expect(running()).toBe(true);
    expect(existsSync(marker)).toBe(false);
  });
});
