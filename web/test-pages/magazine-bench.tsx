// Benchmark pages of the magazines, over 10,000 made-up summaries in page
// memory (no store: the re-read copies memory only).
// `magazineTickBench(request)` mounts 20 smart magazine cards and the generated
// list and times one re-read from its start to the end of the renders it
// causes, with a summary replaced before each (and, apart, with none).
// `magazineReaderBench(request)` opens the reader on 100 recipes and drags it
// across every page with touch events, one move per frame, timing the frames.
import { Profiler, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import type { RecipeSummary } from "../model/recipe-search.ts";
import { asCollectionId, asRecipeId, type RecipeId } from "../model/schema.ts";
import { RecipeLibraryContext, type RecipeLibrary } from "../ui/recipes/recipe-library.ts";
import { AutoMagazineCard, SmartMagazineCard } from "../ui/magazines/magazine-cards.tsx";
import { summaryFeedOf, useAutoMagazines } from "../ui/magazines/magazine-data.ts";
import type { Collection } from "../ui/magazines/magazine-rules.ts";
import { MagazineReader } from "../ui/magazines/magazine-reader.tsx";
import { PAGE_TURN_MS } from "../ui/magazines/reader-rules.ts";
import "../ui/app/styles.css";
import { percentile } from "./percentile.ts";

const words = ["chicken", "rice", "tomato", "soup", "apple", "basil", "lemon", "beans", "pumpkin", "salad", "grill", "stew"];
const tagNames = ["Dinner", "Quick", "Vegetarian", "Baking", "Weeknight Meals", "Italian", "Breakfast", "Spicy"];

function summary(i: number, version = 0): RecipeSummary {
  return {
    id: asRecipeId(`r${i}`),
    title: `Recipe ${i} with ${words[i % words.length]}${version > 0 ? ` v${version}` : ""}`,
    rating: i % 11,
    totalTime: `${(i % 12) * 10} min`,
    createdAt: new Date(Date.UTC(2025, 0, 1) + i * 60_000).toISOString(),
    tags: [tagNames[i % tagNames.length]!, tagNames[(i * 3) % tagNames.length]!],
    ingredients: Array.from({ length: 8 }, (_, l) => `${l + 1} cups ${words[(i + l) % words.length]}`),
    images: [],
    method: "<p>Mix everything.</p><ol><li>Heat the pan.</li><li>Cook until done.</li></ol>",
  };
}

function makeLibrary(count: number) {
  const summaries = new Map<RecipeId, RecipeSummary>();
  for (let i = 0; i < count; i++) summaries.set(asRecipeId(`r${i}`), summary(i));
  const library = {
    getAllRecipeSummaries: () => [...summaries.values()],
    summaryCount: () => summaries.size,
    useImageData: () => null,
  } as unknown as RecipeLibrary;
  return { summaries, library };
}

const criteria = [
  { query: "soup" },
  { tags: ["Dinner"] },
  { minRating: 7 },
  { maxTotalTime: "30 mins" },
  { query: "lemon", tags: ["Quick", "Italian"] },
];
const collections: Collection[] = Array.from({ length: 20 }, (_, i) => ({
  id: asCollectionId(`c${i}`),
  name: `Magazine ${i}`,
  isSmart: true,
  smartCriteria: criteria[i % criteria.length]!,
}));

let renders = 0;
const countRender = () => void (renders += 1);
const noop = () => undefined;

function Discover() {
  const magazines = useAutoMagazines();
  return magazines.map((m, i) => <AutoMagazineCard key={`${m.id}:${i}`} name={m.name} description={m.description} recipes={m.recipes} onClick={noop} />);
}

type TickRequest = { readonly summaries: number; readonly ticks: number };

async function magazineTickBench({ summaries: count, ticks }: TickRequest) {
  const { summaries, library } = makeLibrary(count);
  const feed = summaryFeedOf(library);
  const root = createRoot(document.getElementById("root")!);
  flushSync(() =>
    root.render(
      <RecipeLibraryContext value={library}>
        <Profiler id="magazines" onRender={countRender}>
          <div className="grid grid-cols-6 gap-3 p-4">
            {collections.map((c) => (
              <SmartMagazineCard key={c.id} collection={c} onClick={noop} />
            ))}
            <Discover />
          </div>
        </Profiler>
      </RecipeLibraryContext>,
    ),
  );
  await new Promise((resolve) => setTimeout(resolve, 100));
  const changed: number[] = [];
  for (let k = 0; k < ticks; k++) {
    // A recipe that several magazines show is edited between two re-reads.
    const i = (k * 37) % count;
    summaries.set(asRecipeId(`r${i}`), summary(i, k + 1));
    const start = performance.now();
    flushSync(() => feed.reread());
    changed.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  renders = 0;
  const idle: number[] = [];
  for (let k = 0; k < ticks; k++) {
    const start = performance.now();
    flushSync(() => feed.reread());
    idle.push(performance.now() - start);
  }
  const idleRenders = renders;
  root.unmount();
  return { p50: percentile(changed, 50), p95: percentile(changed, 95), idleP50: percentile(idle, 50), idleRenders };
}

type ReaderRequest = { readonly recipes: number };

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

function touchAt(target: Element, type: string, x: number, y: number) {
  const touch = new Touch({ identifier: 1, target, clientX: x, clientY: y });
  const list = type === "touchend" ? [] : [touch];
  target.dispatchEvent(new TouchEvent(type, { bubbles: true, cancelable: true, touches: list, targetTouches: list, changedTouches: [touch] }));
}

async function magazineReaderBench({ recipes: count }: ReaderRequest) {
  const { summaries, library } = makeLibrary(count);
  const recipes = [...summaries.values()];
  const root = createRoot(document.getElementById("root")!);
  let dragging = false;
  let dragRenders = 0;
  const onRender = () => void (dragging && (dragRenders += 1));
  function Reader() {
    const [open] = useState(true);
    return open ? (
      <Profiler id="reader" onRender={onRender}>
        <MagazineReader title="Bench" recipes={recipes} onClose={noop} onRecipeClick={noop} onAddToGroceries={noop} onScheduleMeal={noop} />
      </Profiler>
    ) : null;
  }
  root.render(
    <RecipeLibraryContext value={library}>
      <Reader />
    </RecipeLibraryContext>,
  );
  await new Promise((resolve) => setTimeout(resolve, 800));
  const sheet = document.querySelector('[data-slot="magazine-reader"]')!;
  const width = sheet.clientWidth;
  const frames: number[] = [];
  const y = 300;
  for (let p = 0; p < count; p++) {
    const target = document.elementFromPoint(width * 0.75, y) ?? sheet;
    touchAt(target, "touchstart", width * 0.75, y);
    dragging = true;
    let last = await nextFrame();
    // Eight frames of dragging left, to 40 % of the width.
    for (let step = 1; step <= 8; step++) {
      touchAt(target, "touchmove", width * 0.75 - (width * 0.4 * step) / 8, y + step);
      const now = await nextFrame();
      frames.push(now - last);
      last = now;
    }
    dragging = false;
    touchAt(target, "touchend", width * 0.35, y + 8);
    await new Promise((resolve) => setTimeout(resolve, PAGE_TURN_MS + 50));
  }
  const reached = document.querySelector('[data-slot="magazine-strip"] > :not([inert])')?.getAttribute("data-page");
  root.unmount();
  return { p95: percentile(frames, 95), p50: percentile(frames, 50), dragRenders, reached: Number(reached) };
}

Object.assign(window, { magazineTickBench, magazineReaderBench });
document.title = "ready";
