// The convergence property in its short form: a few seeded runs of three devices
// through the real relay on SQLite, and through two relay processes over
// PostgreSQL. `make bench` runs the long form.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { createRandomBytes } from "../store/core/random.ts";
import { loadSqlite } from "../store/sync/apply-fixture.ts";
import { createAppOwner } from "../store/sync/owner.ts";
import { relayBuilt, sharedRelaysBuilt, startRelay, startSharedRelays, type RelayFixture, type SharedRelays } from "../store/sync/relay-fixture.ts";
import { runConvergence, type PropertyRelay } from "./sync-convergence.fixture.ts";

beforeAll(loadSqlite, 60_000);

const randomBytes = createRandomBytes();
const seeded = (seed: number) => {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
};

const runSeeds = async (relay: PropertyRelay, seeds: readonly number[], steps: number) => {
  for (const seed of seeds) {
    const result = await runConvergence(relay, createAppOwner(randomBytes.create(32)), { seed, steps, random: seeded, settleMs: 30_000 });
    expect(result.violations, `seed ${seed}`).toEqual([]);
  }
};

describe.skipIf(!relayBuilt())("three devices of one owner through the real relay", () => {
  let relay: RelayFixture;
  beforeAll(async () => {
    relay = await startRelay();
  });
  afterAll(() => relay.remove());

  test("converge, keeping every intent, after random edits, partitions, reloads, restarts and wrong clocks", async () => {
    await runSeeds({ url: relay.url, restart: () => relay.restart() }, [1, 2, 3], 60);
  }, 150_000);
});

describe.skipIf(!sharedRelaysBuilt())("three devices on two relay processes over PostgreSQL", () => {
  let relays: SharedRelays | string;
  beforeAll(async () => {
    relays = await startSharedRelays();
  }, 60_000);
  afterAll(async () => {
    if (typeof relays !== "string") await relays.remove();
  });

  test("converge, keeping every intent, while processes are killed", async ({ skip }) => {
    if (typeof relays === "string") return skip(relays);
    const shared = relays;
    await runSeeds({ url: shared.url, restart: shared.killOne }, [4, 5], 60);
  }, 150_000);
});
