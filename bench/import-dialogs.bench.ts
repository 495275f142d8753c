// The import dialogs as a person uses them. In the real host: the URL dialog
// from "Import" to "Recipe Imported" for a 300 KB loopback recipe page, fetched
// through the host's HTTP client (median of 5). In Chromium on the private file
// system store: the longest main-thread task while the file dialog shows a
// 2,000-recipe import from "Import" to "Import Complete!".
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { createRequire } from "node:module";
import { join } from "node:path";
import type { Page } from "playwright-core";
import type * as Fflate from "fflate";
import { root, withBenchPage } from "./browser.ts";
import { connect, hostBinary, makeHome, startDisplay, startHost } from "../web/e2e/host/host-harness.ts";
import { sized } from "./quick.ts";

const { gzipSync, strToU8, zipSync } = createRequire(join(root, "web", "package.json"))("fflate") as typeof Fflate;

const URL_RUNS = sized(5, 1);
const FILE_RECIPES = sized(2000, 40);

const median = (xs: readonly number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** A recipe page of about 300 KB: the recipe's data and a long story around it, as recipe sites have. */
function recipePage(): string {
  const story = Array.from({ length: 1500 }, (_, i) => `<p>Paragraph ${i} of the story before the recipe, about the kitchen and the weather and the season.</p>`).join("\n");
  const recipe = {
    "@context": "https://schema.org",
    "@type": "Recipe",
    name: "Bench Stew",
    recipeIngredient: Array.from({ length: 12 }, (_, i) => `${i + 1} cups ingredient ${i}`),
    recipeInstructions: Array.from({ length: 8 }, (_, i) => ({ "@type": "HowToStep", text: `Step ${i + 1}: stir the pot.` })),
    prepTime: "PT15M",
    cookTime: "PT1H",
  };
  return `<!doctype html><html><head><title>Bench Stew</title><script type="application/ld+json">${JSON.stringify(recipe)}</script></head><body><article>${story}</article></body></html>`;
}

// Runs in the page: clicks the dialog's Import and resolves with the time until the success heading shows.
const TIME_URL_IMPORT = `new Promise((resolve, reject) => {
  const dialog = document.querySelector("[role=dialog]");
  const button = [...dialog.querySelectorAll("button")].find((b) => b.textContent.trim() === "Import");
  const start = performance.now();
  const look = () => {
    if (dialog.textContent.includes("Recipe Imported")) resolve(performance.now() - start);
    else if (dialog.textContent.includes("Import Failed")) reject(new Error("the import failed"));
    else requestAnimationFrame(look);
  };
  button.click();
  look();
})`;

async function urlImportInHost(): Promise<number> {
  const body = recipePage();
  const server = createServer((_req, res) => void res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(body));
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = `http://127.0.0.1:${(server.address() as AddressInfo).port}/stew`;
  const display = await startDisplay();
  const home = makeHome(display);
  const host = startHost(home, [], hostBinary("build"));
  try {
    const { browser, page } = await connect(home);
    await page.getByRole("button", { name: "Import from URL" }).click({ timeout: 60_000 });
    const times: number[] = [];
    for (let i = 0; i < URL_RUNS; i++) {
      await page.getByRole("textbox", { name: "Recipe URL" }).fill(address);
      times.push((await page.evaluate(TIME_URL_IMPORT)) as number);
      await page.getByRole("dialog").getByRole("button", { name: "Import Another" }).click();
    }
    await browser.close();
    return median(times);
  } finally {
    host.process.kill("SIGTERM");
    await host.exited;
    await home.remove();
    await display.stop();
    server.close();
  }
}

function exportArchive(count: number): Buffer {
  const files: Fflate.Zippable = {};
  for (let i = 0; i < count; i++) {
    const recipe = {
      uid: `U${i}`,
      name: `Generated recipe ${i}`,
      directions: Array.from({ length: 5 }, (_, s) => `Step ${s + 1}: stir the pot for ${s + 2} minutes.`).join("\n"),
      ingredients: Array.from({ length: 12 }, (_, l) => `${l + 1} cups ingredient ${l} of ${i}`).join("\n"),
      categories: ["Dinner", `Group ${i % 10}`],
      rating: (i % 5) + 1,
    };
    files[`Recipe ${i}.paprikarecipe`] = [gzipSync(strToU8(JSON.stringify(recipe))), { level: 0 }];
  }
  return Buffer.from(zipSync(files));
}

/** The longest gap between turns of the page's event loop from "Import" until the dialog says it is complete. */
async function fileImportLongestTask(page: Page): Promise<number> {
  await page.getByRole("button", { name: "Import File" }).click();
  await page.getByTestId("file-input").setInputFiles({ name: "bench.paprikarecipes", mimeType: "application/zip", buffer: exportArchive(FILE_RECIPES) });
  return (await page.evaluate(`new Promise((resolve) => {
    const dialog = document.querySelector("[role=dialog]");
    const channel = new MessageChannel();
    let last = performance.now();
    let longest = 0;
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (dialog.textContent.includes("Import Complete!") || dialog.textContent.includes("Import Finished with Errors")) resolve(longest);
      else channel.port2.postMessage(0);
    };
    [...dialog.querySelectorAll("button")].find((b) => b.textContent.trim() === "Import").click();
    last = performance.now();
    channel.port2.postMessage(0);
  })`)) as number;
}

async function main(): Promise<void> {
  const longest = await withBenchPage("/test-pages/import-dialogs.html", fileImportLongestTask, {
    ready: (page) => page.getByRole("button", { name: "Import File" }).waitFor(),
  });
  console.log(`import-dialog-2000-longest-task: ${longest.toFixed(0)} ms`);
  console.log(`import-url-host: ${(await urlImportInHost()).toFixed(0)} ms`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
