// Exposes `recipeDataBench(request)`: the recipe hooks on the page's real store
// with 10,000 recipes, timed from the call to the render that shows the result,
// as the recipe sheet sees it. Nothing else (no recipe index) is subscribed.
import { Suspense, useLayoutEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { useRecipe, useSyncIngredients } from "../model/recipes.ts";
import type { RecipeId } from "../model/schema.ts";
import { QuenliProvider } from "../store/client/index.ts";
import { appStore } from "../ui/app/store.ts";
import { seedRecipes } from "./seed-recipes.ts";
import { percentile } from "./percentile.ts";

type Request = { recipes: number; edits: number; loads: number };

// Set by the mounted component: the sync function, and what the next render must show.
let sync: ((lines: readonly string[]) => unknown) | null = null;
let awaited: { line: string; start: number; done: (ms: number) => void } | null = null;
let loaded: ((at: number) => void) | null = null;
let show: (view: { kind: "none" } | { kind: "editor" | "detail"; id: RecipeId }) => void = () => undefined;

function Editor({ id }: { readonly id: RecipeId }) {
  const detail = useRecipe(id);
  sync = useSyncIngredients(id);
  useLayoutEffect(() => {
    if (awaited !== null && detail?.ingredients.some((line) => line.item === awaited!.line)) {
      const { start, done } = awaited;
      awaited = null;
      done(performance.now() - start);
    }
  }, [detail]);
  return <p>{detail?.ingredients.length}</p>;
}

// Timed where the hook returns its rows: React holds back the commit of a boundary
// that showed its fallback (up to 300 ms), which is the framework's pacing, not the load.
function Detail({ id }: { readonly id: RecipeId }) {
  const detail = useRecipe(id);
  loaded?.(performance.now());
  loaded = null;
  return <p>{detail?.images.length}</p>;
}

function Bench() {
  const [view, setView] = useState<{ kind: "none" } | { kind: "editor" | "detail"; id: RecipeId }>({ kind: "none" });
  show = setView;
  if (view.kind === "none") return null;
  return <Suspense fallback={null}>{view.kind === "editor" ? <Editor id={view.id} /> : <Detail id={view.id} />}</Suspense>;
}

const lines = (edited: string) => Array.from({ length: 20 }, (_, i) => (i === 10 ? edited : `${i + 1} cups of ingredient ${i + 1}`));

/** Resolves once the store has applied everything written so far. */
const written = (id: RecipeId) =>
  new Promise<void>((resolve) => appStore.update("recipes", { id, rating: Math.random() * 10 }, { onComplete: resolve }));

async function bench(request: Request) {
  const background = await seedRecipes(appStore, request.recipes, { lines: 5, tags: 2 });
  const [target] = await seedRecipes(appStore, 1, { titlePrefix: "Target", lines: 0, tags: 5, imageBytes: 300 * 1024 });
  const id = target!;
  const initial = lines("11 cups of ingredient 11");
  await new Promise<void>((resolve) => {
    for (const [i, item] of initial.entries()) appStore.insert("ingredients", { recipeId: id, item }, i === initial.length - 1 ? { onComplete: resolve } : {});
  });

  // Line edits: the sheet's sync, until its detail query renders the new line.
  flushSync(() => show({ kind: "editor", id }));
  await new Promise((resolve) => setTimeout(resolve, 500));
  const edits: number[] = [];
  for (let k = 0; k < request.edits; k++) {
    const line = `edited line ${k}`;
    edits.push(
      await new Promise<number>((done) => {
        awaited = { line, start: performance.now(), done };
        sync!(lines(line));
      }),
    );
  }
  flushSync(() => show({ kind: "none" }));

  // Detail loads: mount the sheet's query afresh each time. A write of this page
  // releases the unsubscribed query, so each load asks the worker again.
  const loads: number[] = [];
  for (let k = 0; k < request.loads; k++) {
    await written(background[k % background.length]!);
    loads.push(
      await new Promise<number>((resolve) => {
        const start = performance.now();
        loaded = (end) => resolve(end - start);
        show({ kind: "detail", id });
      }),
    );
    flushSync(() => show({ kind: "none" }));
  }
  return { editP95: percentile(edits, 95), editP50: percentile(edits, 50), loadP95: percentile(loads, 95), loadP50: percentile(loads, 50) };
}

createRoot(document.getElementById("root")!).render(
  <QuenliProvider value={appStore}>
    <Bench />
  </QuenliProvider>,
);
Object.assign(window, { recipeDataBench: bench });
document.title = "ready";
