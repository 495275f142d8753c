// Waiting on devices that synchronise through a relay, for the sync benches.
import type { RelayDevice } from "../web/store/worker/relay-device-fixture.ts";

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export const until = async (condition: () => boolean, what: string, ms = 600_000) => {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
};

/** Quiet: nothing sent or received for a while. */
export const settled = async (d: RelayDevice) => {
  let last = -1;
  while (last !== d.traffic.messages + d.traffic.receivedMessages) {
    last = d.traffic.messages + d.traffic.receivedMessages;
    await sleep(300);
  }
};

/** Runs a bench's `main` and ends the process (the relay's sockets would keep it up). */
export const runBench = (main: () => Promise<void>): void => {
  main().then(
    () => process.exit(0),
    (e: unknown) => {
      console.error(e);
      process.exit(1);
    },
  );
};
