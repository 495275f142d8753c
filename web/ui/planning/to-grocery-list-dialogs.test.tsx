// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { appStoreWithWorker, withStore } from "../../model/hooks-fixture.tsx";
import { asMenuId } from "../../model/schema.ts";
import { MealPlanToGroceryListDialog, MenuToGroceryListDialog } from "./to-grocery-list-dialogs.tsx";

beforeEach(() => {
  window.matchMedia = (media: string) =>
    ({ media, matches: false, addEventListener: () => undefined, removeEventListener: () => undefined }) as unknown as MediaQueryList;
});
afterEach(cleanup);

const lines = (recipeId: string, count: number) => Array.from({ length: count }, (_, i) => ({ recipeId, item: `${i + 1} cups item${i}` }));

async function bookWithList(titles: (string | null)[], lineCounts: number[]) {
  const fixture = appStoreWithWorker();
  const ids = await fixture.seed("recipes", titles.map((title) => ({ title, method: "", rating: 0 })));
  await fixture.seed("ingredients", ids.flatMap((id, i) => lines(id, lineCounts[i]!)));
  const [list] = await fixture.seed("groceryLists", [{ name: "Weekend" }]);
  return { ...fixture, ids, list: list! };
}

type Booked = Awaited<ReturnType<typeof bookWithList>>;

const groceryWrites = (fixture: Booked, from: number) =>
  fixture.sentOfType("mutate", from).map((m) => m.changes.filter((c) => c.table === "groceryItems").length);

test("a month of two planned recipes of 5 and 7 lines: 12 ingredients from 2 scheduled recipes, all in one mutation", async () => {
  const fixture = await bookWithList(["Soup", "Stew"], [5, 7]);
  await fixture.seed("mealPlanItems", [
    { mealPlanId: "plan", recipeId: fixture.ids[0], date: "2026-03-03", mealType: "dinner" },
    { mealPlanId: "plan", recipeId: fixture.ids[1], date: "2026-03-31", mealType: "lunch", servings: "8" },
    { mealPlanId: "plan", recipeId: fixture.ids[1], date: "2026-04-01", mealType: "lunch" },
  ]);
  const onOpenChange = vi.fn();
  await act(async () => {
    render(withStore(fixture.store, <MealPlanToGroceryListDialog open onOpenChange={onOpenChange} startDate="2026-03-01" endDate="2026-03-31" />));
  });
  await screen.findByText("Add 12 ingredients from 2 scheduled recipes to a grocery list", {}, { timeout: 15_000 });
  expect(screen.getByText("Recipes to add:")).toBeTruthy();
  expect(screen.getAllByRole("listitem").map((li) => li.textContent).sort()).toEqual(["Soup", "Stew"]);
  await fixture.settle();
  const from = fixture.sent.length;
  fireEvent.click(screen.getByRole("button", { name: "Weekend" }));
  await fixture.settle();
  // Servings scale nothing: 8 servings of Stew still add its 7 lines once.
  expect(groceryWrites(fixture, from)).toEqual([12]);
  expect(onOpenChange).toHaveBeenCalledWith(false);
});

// The dialog for a book of Soup (2 lines) and a recipe whose title has not arrived (3 lines).
test.each([
  [
    "a menu",
    "Add 5 ingredients from 2 recipes to a grocery list",
    async (fixture: Booked, onOpenChange: (open: boolean) => void) => {
      const [menu] = await fixture.seed("menus", [{ name: "Party" }]);
      await fixture.seed("menuItems", [
        { menuId: menu, recipeId: fixture.ids[0], course: "Soup", sortOrder: "1" },
        { menuId: menu, recipeId: fixture.ids[1], course: "Main", sortOrder: "2" },
      ]);
      return <MenuToGroceryListDialog open onOpenChange={onOpenChange} menuId={asMenuId(menu!)} />;
    },
  ],
  [
    "a month's plan",
    "Add 5 ingredients from 2 scheduled recipes to a grocery list",
    async (fixture: Booked, onOpenChange: (open: boolean) => void) => {
      await fixture.seed("mealPlanItems", [
        { mealPlanId: "plan", recipeId: fixture.ids[0], date: "2026-03-03", mealType: "dinner" },
        { mealPlanId: "plan", recipeId: fixture.ids[1], date: "2026-03-04", mealType: "lunch" },
      ]);
      return <MealPlanToGroceryListDialog open onOpenChange={onOpenChange} startDate="2026-03-01" endDate="2026-03-31" />;
    },
  ],
] as const)("%s with a recipe whose title has not arrived raises before any write and stays open", async (_dialog, description, open) => {
  const fixture = await bookWithList(["Soup", null], [2, 3]);
  const onOpenChange = vi.fn();
  const dialog = await open(fixture, onOpenChange);
  await act(async () => {
    render(withStore(fixture.store, dialog));
  });
  await screen.findByText(description, {}, { timeout: 15_000 });
  await fixture.settle();
  const from = fixture.sent.length;
  // React reports a handler's error to the window; the test takes it there.
  const raised: unknown[] = [];
  const onError = (event: ErrorEvent) => {
    raised.push(event.error);
    event.preventDefault();
  };
  window.addEventListener("error", onError);
  try {
    fireEvent.click(screen.getByRole("button", { name: "Weekend" }));
    await fixture.settle();
  } finally {
    window.removeEventListener("error", onError);
  }
  expect(raised.map((e) => (e as Error).message)).toEqual(["getOrThrow"]);
  expect(groceryWrites(fixture, from)).toEqual([]);
  expect(onOpenChange).not.toHaveBeenCalled();
});
