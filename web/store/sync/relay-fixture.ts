// Starts the built relay (`$SORBEL_RELAY`, default build-san/relay/sorbel-relay)
// on 127.0.0.1 with its data in a temporary folder, for Node and browser suites.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export const relayBinary =
  process.env.SORBEL_RELAY ?? fileURLToPath(new URL("../../../build-san/relay/sorbel-relay", import.meta.url));

export const relayBuilt = (): boolean => existsSync(relayBinary);

export interface RelayFixture {
  /** ws://127.0.0.1:PORT */
  readonly url: string;
  readonly port: number;
  /** Ends it with SIGTERM and waits for the exit; the data folder stays until `remove`. */
  readonly stop: () => Promise<void>;
  /** Starts it again on the same port and data. */
  readonly restart: () => Promise<void>;
  readonly remove: () => Promise<void>;
}

const launch = (args: string[]): Promise<{ child: ChildProcess; port: number }> =>
  new Promise((resolve, reject) => {
    const child = spawn(relayBinary, args, { stdio: ["ignore", "pipe", "inherit"] });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the relay did not start within 10 s"));
    }, 10_000);
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`the relay exited with ${code} before listening`)));
    createInterface({ input: child.stdout! }).once("line", (line) => {
      clearTimeout(timer);
      const port = /^listening on ws:\/\/127\.0\.0\.1:(\d+)$/.exec(line)?.[1];
      if (port === undefined) return reject(new Error(`unexpected first line: ${line}`));
      child.removeAllListeners("exit");
      resolve({ child, port: Number(port) });
    });
  });

export const startRelay = async (
  options: { readonly token?: string; readonly maxMessageBytes?: number; readonly maxRangesBytes?: number } = {},
): Promise<RelayFixture> => {
  const folder = mkdtempSync(join(tmpdir(), "sorbel-relay-"));
  const args = ["--data", join(folder, "data")];
  if (options.maxMessageBytes !== undefined) args.push("--max-message-bytes", String(options.maxMessageBytes));
  if (options.maxRangesBytes !== undefined) args.push("--max-ranges-bytes", String(options.maxRangesBytes));
  if (options.token !== undefined) {
    writeFileSync(join(folder, "token"), `${options.token}\n`);
    args.push("--token-file", join(folder, "token"));
  }
  let { child, port } = await launch(["--listen", "127.0.0.1:0", ...args]);
  const stop = () =>
    new Promise<void>((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once("exit", () => resolve());
      child.kill("SIGTERM");
    });
  return {
    url: `ws://127.0.0.1:${port}`,
    port,
    stop,
    restart: async () => {
      await stop();
      ({ child } = await launch(["--listen", `127.0.0.1:${port}`, ...args]));
    },
    remove: async () => {
      await stop();
      rmSync(folder, { recursive: true, force: true });
    },
  };
};
