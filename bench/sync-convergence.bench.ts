// The long form of the application's convergence property: many seeded runs of
// three devices through the built relay on loopback, each a few hundred random
// user actions, partitions, reloads, relay restarts and wrong clocks, then
// healed and checked. Counts the steps, the violations and the pace.
import { createRandomBytes } from "../web/store/core/random.ts";
import { loadSqlite } from "../web/store/core/sqlite-driver.ts";
import { createAppOwner } from "../web/store/sync/owner.ts";
import { relayBuilt, startRelay } from "../web/store/sync/relay-fixture.ts";
import { runConvergence } from "../web/model/sync-convergence.fixture.ts";
import { sized } from "./quick.ts";
import { mulberry32 } from "./random.ts";
import { runBench } from "./relay-wait.ts";

const runs = sized(25, 1);
const stepsPerRun = sized(200, 30);

async function main(): Promise<void> {
  if (!relayBuilt()) {
    console.error("sync convergence property: the relay is not built; skipped");
    return;
  }
  await loadSqlite();
  const relay = await startRelay();
  const randomBytes = createRandomBytes();
  let steps = 0;
  const violations: string[] = [];
  const started = performance.now();
  try {
    for (let seed = 1; seed <= runs; seed++) {
      const result = await runConvergence({ url: relay.url, restart: () => relay.restart() }, createAppOwner(randomBytes.create(32)), {
        seed: 1000 + seed,
        steps: stepsPerRun,
        random: mulberry32,
      });
      steps += result.steps;
      violations.push(...result.violations.map((v) => `seed ${1000 + seed}: ${v}`));
    }
  } finally {
    await relay.remove();
  }
  const seconds = (performance.now() - started) / 1000;
  for (const v of violations.slice(0, 10)) console.error(v);
  console.log(`sync convergence property steps: ${steps} steps`);
  console.log(`sync convergence property violations (goal 0): ${violations.length} violations`);
  console.log(`sync convergence property pace, healing and checks included: ${(steps / seconds).toFixed(1)} steps/s`);
}

runBench(main);
