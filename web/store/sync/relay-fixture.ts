// Starts the built relay (`$SORBEL_RELAY`, default build-san/relay/sorbel-relay)
// on 127.0.0.1 with its data in a temporary folder, for Node and browser suites.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer, connect, type Socket } from "node:net";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export const relayBinary =
  process.env.SORBEL_RELAY ?? fileURLToPath(new URL("../../../build-san/relay/sorbel-relay", import.meta.url));

export const relayBuilt = (): boolean => existsSync(relayBinary);

/** Built next to the relay: starts a PostgreSQL server of the test's own. */
export const postgresHelper = join(dirname(relayBinary), "relay_test_postgres");

export const sharedRelaysBuilt = (): boolean => relayBuilt() && existsSync(postgresHelper);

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

export interface SharedRelays {
  /** ws://127.0.0.1:PORT of a balancer that hands each connection to the next live process. */
  readonly url: string;
  /** ws://127.0.0.1:PORT of each process, as they run now. */
  readonly backends: () => readonly string[];
  /** Kills one process with SIGKILL (by turn), then starts another on the same database. */
  readonly killOne: () => Promise<void>;
  readonly remove: () => Promise<void>;
}

/**
 * Relay processes that share one PostgreSQL database, behind a round-robin TCP
 * balancer, as they are run for many users. A string when PostgreSQL is absent.
 */
export const startSharedRelays = async (
  options: { readonly processes?: number; readonly maxMessageBytes?: number; readonly maxRangesBytes?: number } = {},
): Promise<SharedRelays | string> => {
  const helper = spawn(postgresHelper, [], { stdio: ["pipe", "pipe", "inherit"] });
  const first = await new Promise<string>((resolve, reject) => {
    helper.once("error", reject);
    createInterface({ input: helper.stdout! }).once("line", resolve);
  });
  const helperGone = new Promise<void>((resolve) => helper.once("exit", () => resolve()));
  if (!first.startsWith("postgresql://")) {
    helper.stdin!.end();
    await helperGone;
    return first;
  }
  const args = ["--listen", "127.0.0.1:0", "--database", first];
  if (options.maxMessageBytes !== undefined) args.push("--max-message-bytes", String(options.maxMessageBytes));
  if (options.maxRangesBytes !== undefined) args.push("--max-ranges-bytes", String(options.maxRangesBytes));
  const running = await Promise.all(Array.from({ length: options.processes ?? 2 }, () => launch(args)));
  let turn = 0;
  let victim = 0;
  const open = new Set<Socket>();
  const balancer = createServer((device) => {
    const target = running[turn++ % running.length]!;
    const upstream = connect(target.port, "127.0.0.1");
    open.add(device).add(upstream);
    const end = () => {
      device.destroy();
      upstream.destroy();
      open.delete(device);
      open.delete(upstream);
    };
    device.on("error", end).on("close", end).pipe(upstream);
    upstream.on("error", end).on("close", end).pipe(device);
  });
  const port = await new Promise<number>((resolve) =>
    balancer.listen(0, "127.0.0.1", () => resolve((balancer.address() as { port: number }).port)),
  );
  const exited = (child: ChildProcess) =>
    new Promise<void>((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once("exit", () => resolve());
    });
  return {
    url: `ws://127.0.0.1:${port}`,
    backends: () => running.map((r) => `ws://127.0.0.1:${r.port}`),
    killOne: async () => {
      const at = victim++ % running.length;
      const dying = running[at]!.child;
      dying.kill("SIGKILL");
      await exited(dying);
      running[at] = await launch(args);
    },
    remove: async () => {
      for (const socket of open) socket.destroy();
      await new Promise<void>((resolve) => balancer.close(() => resolve()));
      await Promise.all(
        running.map((r) => {
          r.child.kill("SIGTERM");
          return exited(r.child);
        }),
      );
      helper.stdin!.end();
      await helperGone;
    },
  };
};
