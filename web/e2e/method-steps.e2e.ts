// Method HTML comes from imports and other devices: splitting it into steps in
// the real browser must run none of its scripts, fire none of its handlers and
// load nothing.
import { expect, test } from "vitest";
import type { Request } from "playwright-core";
import { launch } from "./harness.ts";

const FLAG = "__methodFlag";
const set = (name: string) => `window.${FLAG}='${name}'`;

const HOSTILE = [
  `<ol><li>Mix<img src="/beacon/img.png" onerror="${set("img")}"></li><li>Bake 20 minutes</li></ol>`,
  `<ol><li>Mix<script>${set("script")}</script></li><li>Bake 20 minutes</li></ol>`,
  `<ol><li>Mix<svg onload="${set("svg")}"><circle r="1"/></svg></li><li>Bake 20 minutes</li></ol>`,
  `<ol><li>Mix<iframe src="/beacon/frame" onload="${set("iframe")}"></iframe></li><li>Bake 20 minutes</li></ol>`,
  `<link rel="stylesheet" href="/beacon/style.css"><style>@import url(/beacon/import.css); li { background: url(/beacon/bg.png) }</style><ol><li>Mix</li><li>Bake 20 minutes</li></ol>`,
  `<body onload="${set("body")}"><ol><li>Mix<input autofocus onfocus="${set("focus")}"></li><li>Bake 20 minutes</li></ol></body>`,
  `<meta http-equiv="refresh" content="0;url=/beacon/refresh"><ol><li>Mix<video poster="/beacon/poster.png" src="/beacon/video.mp4"></video></li><li>Bake 20 minutes</li></ol>`,
  `<ol><li>Mix<object data="/beacon/object"></object><embed src="/beacon/embed"></li><li>Bake 20 minutes<img srcset="/beacon/srcset.png 2x"></li></ol>`,
];

test("splitting hostile method HTML runs nothing, loads nothing and still finds the steps", async () => {
  const browser = await launch();
  const page = await browser.open("/test-pages/method-steps.html");
  await page.waitForFunction(() => document.title === "ready");
  const requests: string[] = [];
  const record = (request: Request) => requests.push(request.url());
  browser.context.on("request", record);
  const bodyBefore = await page.evaluate(() => document.body.innerHTML);

  for (const html of HOSTILE) {
    const steps = await page.evaluate(
      (h) => (window as unknown as { splitMethodSteps(h: string): { text: string; timers: { seconds: number }[] }[] }).splitMethodSteps(h),
      html,
    );
    expect(steps.map((step) => step.text), html).toEqual(["Mix", "Bake 20 minutes"]);
    expect(steps[1]!.timers.map((timer) => timer.seconds)).toEqual([1200]);
  }
  // Give any load, handler or refresh time to happen.
  await page.waitForTimeout(500);

  expect(await page.evaluate((flag) => (window as unknown as Record<string, unknown>)[flag], FLAG)).toBeUndefined();
  expect(requests).toEqual([]);
  expect(await page.evaluate(() => document.body.innerHTML)).toBe(bodyBefore);
  expect(page.url()).toMatch(/method-steps\.html$/);
  browser.context.off("request", record);
});
