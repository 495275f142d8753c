// Exposes `groceryAddBench(request)`: a list of 500 rows in about 300 lines on
// the page's real store, with its merged view mounted as the groceries screen
// mounts it; a 12-line recipe is added and timed from the call to the render
// whose merged lines hold it. Each run's rows are deleted again, untimed.
// `groceriesScreenBench(request)` times the groceries screen itself.
import { startTransition, Suspense, useLayoutEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { GroceryListId } from "../model/schema.ts";
import { QuenliProvider } from "../store/client/index.ts";
import { cn } from "../ui/foundation/cn.ts";
import { appStore } from "../ui/app/store.ts";
import { createGroceryList, useAddRecipeToGroceryList, useDeleteGroceryItems, useMergedGroceryItems } from "../ui/groceries/grocery-data.ts";
import type { MergedGroceryItem } from "../ui/groceries/types.ts";
import { GroceriesScreen } from "../ui/groceries/groceries-screen.tsx";
import { typeFacePreloads } from "../ui/foundation/type-faces.ts";
import "../ui/app/styles.css";
import { seedGroceryRows } from "./grocery-rows.ts";

type Request = { rows: number; lines: number; adds: number };

let actions: { add: ReturnType<typeof useAddRecipeToGroceryList>; remove: ReturnType<typeof useDeleteGroceryItems> } | null = null;
// What the next render must show (or no longer show), and whom to tell.
let awaited: { test: (lines: readonly MergedGroceryItem[]) => boolean; done: (at: number) => void } | null = null;
let show: (listId: GroceryListId) => void = () => undefined;
let showScreen: (shown: boolean | null) => void = () => undefined;

function Merged({ listId }: { readonly listId: GroceryListId }) {
  const lines = useMergedGroceryItems(listId);
  actions = { add: useAddRecipeToGroceryList(), remove: useDeleteGroceryItems() };
  useLayoutEffect(() => {
    if (awaited?.test(lines)) {
      const { done } = awaited;
      awaited = null;
      done(performance.now());
    }
  }, [lines]);
  return <p data-lines={lines.length}>{lines.length}</p>;
}

function Bench() {
  const [listId, setListId] = useState<GroceryListId | null>(null);
  const [screen, setScreen] = useState<boolean | null>(null);
  show = setListId;
  showScreen = setScreen;
  if (screen !== null) {
    // As a route does: the boundary shows the screen before, and the change is a transition.
    return (
      <div className="h-dvh">
        {/* The screen before is drawn with the kit's class merge, as every screen of the app is. */}
        <Suspense fallback={null}>{screen ? <GroceriesScreen /> : <p className={cn("p-4", "p-6")}>another screen</p>}</Suspense>
      </div>
    );
  }
  return listId === null ? null : (
    <Suspense fallback={null}>
      <Merged listId={listId} />
    </Suspense>
  );
}

/** Resolves with the time of the first frame painted once `done` holds, looking at every frame. */
const paintedWhen = (done: () => boolean): Promise<number> =>
  new Promise((resolve, reject) => {
    const deadline = performance.now() + 20_000;
    const look = () => {
      if (done()) requestAnimationFrame(() => resolve(performance.now()));
      else if (performance.now() > deadline) reject(new Error("the screen never showed it"));
      else requestAnimationFrame(look);
    };
    look();
  });

/**
 * The groceries screen on a list of `rows` rows in `lines` lines: from mounting
 * it until its lines are painted (and the longest main-thread task meanwhile),
 * then a checkbox click until the checked line is painted, p95 over `toggles`.
 * The screen comes in as a route change brings it: a transition from another screen,
 * with the type faces loaded, as the app loads them once its first screen is up.
 */
async function groceriesScreenBench(request: { rows: number; lines: number; toggles: number }) {
  const listId = createGroceryList(appStore, "Bench");
  await seedGroceryRows(appStore, listId, request.rows, request.lines);
  showScreen(false);
  // As in the app, whose first screen has them loaded while idle.
  await Promise.all(typeFacePreloads(document.fonts).map((load) => load()));
  await new Promise((resolve) => setTimeout(resolve, 100));
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: "longtask", buffered: false });
  // Marked for a trace of the open.
  const start = performance.mark("groceries-open").startTime;
  startTransition(() => showScreen(true));
  const lineCount = () => document.querySelectorAll("[data-slot=grocery-line]").length;
  // Whether the lines mounted for the first frame reach the bottom of the list's view: read in
  // that frame, whose layout it does ahead of the paint.
  let filled = false;
  const open =
    (await paintedWhen(() => {
      if (lineCount() === 0) return false;
      filled = viewFilled();
      return true;
    })) - start;
  // A list shorter than its view leaves a blank below whatever is mounted.
  if (!filled && lineCount() < request.lines) throw new Error("the first frame's lines leave the bottom of the list's view blank");
  performance.measure("groceries open", { start });
  observer.disconnect();
  const shownLines = lineCount();
  await new Promise((resolve) => setTimeout(resolve, 300));
  const toggles: number[] = [];
  for (let k = 0; k < request.toggles; k++) {
    const boxes = document.querySelectorAll<HTMLButtonElement>("[data-slot=grocery-line] [data-slot=checkbox]");
    const box = boxes[(k * 7) % boxes.length]!;
    const want = box.dataset.state === "checked" ? "unchecked" : "checked";
    const at = performance.now();
    box.click();
    toggles.push((await paintedWhen(() => box.isConnected && box.dataset.state === want)) - at);
  }
  return { open, longestTask: longest, toggleP95: percentile(toggles, 95), toggleP50: percentile(toggles, 50), lines: shownLines };
}

/** Whether the mounted lines and aisle headers reach the bottom of the list's view. */
function viewFilled(): boolean {
  const view = document.querySelector("[data-slot=grocery-line]")?.closest("[data-slot=scroll-area-viewport]");
  if (!view) return false;
  const bottom = Math.min(view.getBoundingClientRect().bottom, window.innerHeight);
  const entries = document.querySelectorAll("[data-slot=grocery-line], [data-aisle]");
  return Math.max(...Array.from(entries, (entry) => entry.getBoundingClientRect().bottom)) >= bottom;
}

const percentile = (values: readonly number[], p: number): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
};

const benchRowsQuery = appStore.createQuery((db) =>
  db.selectFrom("groceryItems").select("id").where("recipeName", "=", "Bench").where("isDeleted", "is not", 1),
);

const rendered = (test: (lines: readonly MergedGroceryItem[]) => boolean, act: () => void): Promise<number> =>
  new Promise<number>((resolve, reject) => {
    const start = performance.now();
    const timer = setTimeout(() => reject(new Error("the merged view never showed the change")), 20_000);
    awaited = {
      test,
      done: (at) => {
        clearTimeout(timer);
        resolve(at - start);
      },
    };
    act();
  });

async function groceryAddBench(request: Request) {
  const listId = createGroceryList(appStore, "Bench");
  await seedGroceryRows(appStore, listId, request.rows, request.lines);
  await rendered((lines) => lines.length > 0, () => show(listId));
  // The view subscribes in an effect after this render; a write before that would not reach it.
  await new Promise((resolve) => setTimeout(resolve, 100));
  const linesShown = Number(document.querySelector("[data-lines]")?.getAttribute("data-lines"));
  const times: number[] = [];
  for (let k = 0; k < request.adds; k++) {
    const recipeId = `bench-recipe-${k}`;
    const recipe = ["2 cups benchmark flour", ...Array.from({ length: 11 }, (_, i) => `${i + 1} tbsp butter`)].map((item) => ({ item }));
    const has = (lines: readonly MergedGroceryItem[]) => lines.some((line) => line.sources.some((source) => source.recipeId === recipeId));
    times.push(await rendered(has, () => actions!.add(listId, recipeId, "Bench", recipe)));
    const ids = (await appStore.loadQuery(benchRowsQuery)).map((row) => row.id);
    await rendered((lines) => !has(lines), () => actions!.remove(ids));
  }
  return { p95: percentile(times, 95), p50: percentile(times, 50), lines: linesShown };
}

createRoot(document.getElementById("root")!).render(
  <QuenliProvider value={appStore}>
    <Bench />
  </QuenliProvider>,
);
Object.assign(window, { groceryAddBench, groceriesScreenBench });
document.title = "ready";
