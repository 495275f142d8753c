// Exposes `menuGroceryBench(request)`: a menu of `recipes` dishes of `lines`
// lines each on the page's real store, its grocery dialog open beside the
// merged view of an empty list; a click on the list is timed until the merged
// view holds every row. Each run fills a list of its own.
import { Suspense, useLayoutEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { GroceryListId, MenuId } from "../model/schema.ts";
import { QuenliProvider } from "../store/client/index.ts";
import { appStore } from "../ui/app/store.ts";
import { createGroceryList, useMergedGroceryItems } from "../ui/groceries/grocery-data.ts";
import { addMenuItem, createMenu } from "../ui/planning/menu-data.ts";
import { MenuToGroceryListDialog } from "../ui/planning/to-grocery-list-dialogs.tsx";
import "../ui/app/styles.css";
import { percentile } from "./percentile.ts";
import { seedRecipes } from "./seed-recipes.ts";

type Request = { recipes: number; lines: number; runs: number };
type Shown = { menuId: MenuId; listId: GroceryListId };

let awaited: { rows: number; done: (at: number) => void } | null = null;
let show: (shown: Shown | null) => void = () => undefined;

function Merged({ listId }: { readonly listId: GroceryListId }) {
  const lines = useMergedGroceryItems(listId);
  const rows = lines.reduce((sum, line) => sum + line.sources.length, 0);
  useLayoutEffect(() => {
    if (awaited !== null && rows >= awaited.rows) {
      const { done } = awaited;
      awaited = null;
      requestAnimationFrame(() => done(performance.now()));
    }
  }, [rows]);
  return <p data-rows={rows}>{rows}</p>;
}

function Bench() {
  const [shown, setShown] = useState<Shown | null>(null);
  show = setShown;
  if (shown === null) return null;
  return (
    <Suspense fallback={null}>
      <Merged listId={shown.listId} />
      <MenuToGroceryListDialog menuId={shown.menuId} open onOpenChange={() => undefined} />
    </Suspense>
  );
}

const until = (test: () => boolean): Promise<void> =>
  new Promise((resolve, reject) => {
    const deadline = performance.now() + 20_000;
    const look = () => {
      if (test()) resolve();
      else if (performance.now() > deadline) reject(new Error("the page never got there"));
      else requestAnimationFrame(look);
    };
    look();
  });

async function menuGroceryBench(request: Request) {
  const book = await seedRecipes(appStore, request.recipes, { lines: request.lines });
  const menuId = createMenu(appStore, { name: "Bench" });
  await new Promise<void>((resolve) => {
    book.forEach((recipeId) => addMenuItem(appStore, { menuId, recipeId, course: "Main" }));
    appStore.update("menus", { id: menuId, notes: null }, { onComplete: resolve });
  });
  const rows = request.recipes * request.lines;
  const times: number[] = [];
  for (let run = 0; run < request.runs; run++) {
    const listId = createGroceryList(appStore, `Bench ${run}`);
    show({ menuId, listId });
    const button = () => [...document.querySelectorAll<HTMLButtonElement>("[data-slot=grocery-list-choices] button")].find((b) => b.textContent === `Bench ${run}`);
    await until(() => button() !== undefined && document.body.textContent?.includes(`Add ${rows} ingredients`) === true);
    // The merged view subscribes in an effect after its first render.
    await new Promise((resolve) => setTimeout(resolve, 200));
    times.push(
      await new Promise<number>((resolve) => {
        const start = performance.now();
        awaited = { rows, done: (at) => resolve(at - start) };
        button()!.click();
      }),
    );
    show(null);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return { p50: percentile(times, 50), max: Math.max(...times) };
}

createRoot(document.getElementById("root")!).render(
  <QuenliProvider value={appStore}>
    <Bench />
  </QuenliProvider>,
);
Object.assign(window, { menuGroceryBench });
document.title = "ready";
