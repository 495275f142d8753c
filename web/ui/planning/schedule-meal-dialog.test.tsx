// @vitest-environment jsdom
// Runs once per time zone of `zonedTestZones` (vitest.config.ts).
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { appStoreWithWorker, withStore } from "../../model/hooks-fixture.tsx";
import { asRecipeId } from "../../model/schema.ts";
import { ScheduleMealDialog } from "./schedule-meal-dialog.tsx";

beforeEach(() => {
  // jsdom has no media queries; a wide window shows the dialog form.
  window.matchMedia = (media: string) =>
    ({ media, matches: false, addEventListener: () => undefined, removeEventListener: () => undefined }) as unknown as MediaQueryList;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const isoDate = new Intl.DateTimeFormat("en-CA", { year: "numeric", month: "2-digit", day: "2-digit" });

test.each([
  ["23:30", new Date(2026, 2, 16, 23, 30)],
  ["00:30", new Date(2026, 2, 17, 0, 30)],
  ["23:30 on a month's last day", new Date(2026, 2, 31, 23, 30)],
  ["00:30 on a month's first day", new Date(2026, 3, 1, 0, 30)],
])("opened at %s and scheduled untouched, the meal is today's, in today's month's plan", async (_case, now) => {
  vi.useFakeTimers({ toFake: ["Date"], now });
  const { store, seed, sent, sentOfType, settle } = appStoreWithWorker();
  const [id] = await seed("recipes", [{ title: "Soup", method: "", rating: 0 }]);
  const onOpenChange = vi.fn();
  await act(async () => {
    render(withStore(store, <ScheduleMealDialog open onOpenChange={onOpenChange} recipeId={asRecipeId(id!)} recipeName="Soup" />));
  });
  // The store's first answer can take seconds on a busy machine.
  const button = await screen.findByRole("button", { name: "Schedule" }, { timeout: 15_000 });
  await settle();
  const from = sent.length;
  fireEvent.click(button);
  await settle();

  const today = isoDate.format(now);
  const writes = sentOfType("mutate", from).flatMap((m) => m.changes.map((c) => [c.table, c.values]));
  expect(writes).toEqual([
    ["mealPlans", expect.objectContaining({ startDate: `${today.slice(0, 8)}01` })],
    ["mealPlanItems", expect.objectContaining({ recipeId: id, date: today, mealType: "dinner", servings: null, notes: null })],
  ]);
  expect(onOpenChange).toHaveBeenCalledWith(false);
});
