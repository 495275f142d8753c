// A fresh device in Chromium on the origin-private file system: the
// application's store restores an owner from its phrase and takes in 10^4
// changes from the built relay on loopback (put there by a Node device of the
// same owner), compared with the same machine's browser writing the same
// changes with `applyChangesToDb` and with one local `mutate` of as many rows.
import { createRandomBytes } from "../web/store/core/random.ts";
import { createAppOwner } from "../web/store/sync/owner.ts";
import { relayBuilt, startRelay, type RelayFixture } from "../web/store/sync/relay-fixture.ts";
import { startRelayDevice, type RelayDevice } from "../web/store/worker/relay-device-fixture.ts";
import type { Received } from "../web/test-pages/fresh-device-bench.ts";
import { freshRecipe, recipeTableSchema } from "../web/test-pages/fresh-device-rows.ts";
import { withBenchPage } from "./browser.ts";
import { runBench, settled, until } from "./relay-wait.ts";
import { sized } from "./quick.ts";

const COUNT = sized(10_000, 200);
const PAGE = "/test-pages/fresh-device-bench.html";

interface FreshDevicePage {
  applyBaseline(changes: number): Promise<number>;
  restore(phrase: string): void;
  receive(count: number): Promise<Received>;
  mutate(count: number): Promise<number>;
  count(): Promise<number>;
}
const on = (page: import("playwright-core").Page) =>
  <K extends keyof FreshDevicePage>(name: K, arg: Parameters<FreshDevicePage[K]>[0] | null = null) =>
    page.evaluate(
      ([n, a]) => (window as unknown as { freshDevice: Record<string, (x: unknown) => unknown> }).freshDevice[n]!(a),
      [name, arg] as const,
    ) as Promise<Awaited<ReturnType<FreshDevicePage[K]>>>;

async function sourceDevice(relay: RelayFixture): Promise<RelayDevice> {
  const owner = createAppOwner(createRandomBytes().create(32));
  const a = await startRelayDevice({ url: relay.url, schema: recipeTableSchema, owner, retryOptions: { initialDelay: 20, maxDelay: 200 } });
  for (let i = 0; i < COUNT; i += 2000) a.mutate(Array.from({ length: Math.min(2000, COUNT - i) }, (_, j) => freshRecipe(i + j)));
  await until(() => a.index().size === COUNT, "the source device's writes");
  await settled(a);
  return a;
}

async function main(): Promise<void> {
  if (!relayBuilt()) {
    console.error("sync fresh device (browser): the relay is not built (build-san/relay/sorbel-relay); skipped");
    return;
  }
  const relay = await startRelay();
  try {
    const a = await sourceDevice(relay);
    const phrase = a.owner.mnemonic;
    if (phrase === null) throw new Error("the source owner has no phrase");
    const figures = await withBenchPage(PAGE, async (page) => {
      const call = on(page);
      const baseline = await call("applyBaseline", COUNT);
      // The restore reloads the application page; the store there has no relay yet.
      await Promise.all([page.waitForURL((url) => url.pathname === "/"), call("restore", phrase)]);
      await page.evaluate((url) => window.localStorage.setItem("sorbel-relay-url", url), relay.url);
      await page.goto(new URL(PAGE, page.url()).href);
      await page.waitForFunction(() => document.title === "ready");
      const received = await call("receive", COUNT);
      if ((await call("count")) !== COUNT) throw new Error("the fresh device holds more than it was sent");
      const mutate = await call("mutate", COUNT);
      return { baseline, received, mutate };
    });
    a.dispose();
    const { baseline, received, mutate } = figures;
    const sync = received.allRowsMs - received.storeOpenMs;
    console.log(`sync fresh device 1e4 changes browser-opfs: ${sync.toFixed(0)} ms`);
    console.log(`sync fresh device 1e4 changes browser-opfs from page start: ${received.allRowsMs.toFixed(0)} ms`);
    console.log(`sync fresh device 1e4 changes browser-opfs to first row: ${(received.firstRowMs - received.storeOpenMs).toFixed(0)} ms`);
    const batches = received.steps.filter((s) => s.rows > 0).map((s) => `${s.rows} rows at ${(s.ms - received.storeOpenMs).toFixed(0)} ms`);
    console.error(`sync fresh device (browser): batches applied: ${batches.join(", ")}`);
    console.log(`sync fresh device 1e4 changes browser-opfs applyChangesToDb: ${baseline.toFixed(0)} ms`);
    console.log(`sync fresh device 1e4 changes browser-opfs ratio to applyChangesToDb: ${(sync / baseline).toFixed(2)} x`);
    console.log(`sync fresh device 1e4 changes browser-opfs mutate of 1e4 rows: ${mutate.toFixed(0)} ms`);
    console.log(`sync fresh device 1e4 changes browser-opfs ratio to mutate (goal 1.5): ${(sync / mutate).toFixed(2)} x`);
  } finally {
    await relay.remove();
  }
}

runBench(main);
