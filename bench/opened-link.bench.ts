// An opened-link announcement from the (fake) desktop host to the committed
// location on the page: 20 announcements, each timed inside the page from the
// bridge's delivery to the moment the routed location is on screen.
import { withBenchPage } from "./browser.ts";
import { installFakeHost, type FakeHost } from "../web/e2e/fake-host.ts";
import { sized } from "./quick.ts";

const ROUNDS = sized(20, 2);
let host: FakeHost | undefined;

const timings = await withBenchPage(
  "/test-pages/app-links.html#/recipes",
  async (page) => {
    const [listener] = host!.listeners("opened-link");
    if (listener === undefined) throw new Error("the page does not listen for opened links");
    const out: number[] = [];
    for (let i = 0; i < ROUNDS + 3; i++) {
      const ms = await page.evaluate(
        ([handler, id, n]) =>
          new Promise<number>((resolve) => {
            const where = document.querySelector("output")!;
            const expected = `/import?url=${n}`;
            const start = performance.now();
            const seen = new MutationObserver(() => {
              if (where.textContent !== expected) return;
              seen.disconnect();
              resolve(performance.now() - start);
            });
            seen.observe(where, { childList: true, characterData: true, subtree: true });
            const bridge = (window as unknown as { __SORBEL_BRIDGE__: { deliver(h: number, m: unknown): void } }).__SORBEL_BRIDGE__;
            bridge.deliver(handler, { event: "opened-link", id, payload: [`sorbel://import?url=${n}`] });
          }),
        [listener.handler, listener.id, i] as const,
      );
      if (i >= 3) out.push(ms); // the first rounds warm the page up
    }
    return out;
  },
  {
    setup: async (context, origin) => {
      host = await installFakeHost(context, origin);
    },
    ready: async (page) => {
      await page.locator("ul[aria-label=rows]").waitFor({ state: "attached" });
      while (!host!.listening("opened-link")) await page.waitForTimeout(20);
    },
  },
);

const sorted = [...timings].sort((a, b) => a - b);
const p95 = sorted[Math.ceil(sorted.length * 0.95) - 1]!;
console.log(`opened_link_to_route_p95: ${p95.toFixed(1)} ms`);
