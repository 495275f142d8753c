// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { checkedSummary, checklistLines, cookingRecipe, initialTargetServings, mentionChipText, scalingRatio, servingsBadge } from "./cooking-recipe.ts";
import type { IngredientMention } from "./types.ts";

const mention = (patch: Partial<IngredientMention>): IngredientMention => ({
  text: "flour",
  ingredientId: "i1",
  ingredientName: "Flour",
  quantity: 2,
  unit: "cup",
  hasQuantityInStep: false,
  startIndex: 4,
  endIndex: 9,
  ...patch,
});

describe("ingredient chip text", () => {
  test.each([
    ["on: the line's amount and unit before the mention", mention({}), true, 1, "2 cups flour"],
    ["on and scaled by 1.5: the unit follows the amount", mention({}), true, 1.5, "3 cups flour"],
    ["a range keeps both bounds", mention({ text: "eggs", quantity: 6, quantityLower: 4, unit: undefined }), true, 2, "8–12 eggs"],
    ["a counted unit in the plural", mention({ text: "tomatoes", quantity: 1, unit: "can" }), true, 2, "2 cans tomatoes"],
    ["a fraction keeps its glyph", mention({ quantity: 0.5 }), true, 1, "½ cup flour"],
    ["scaled grams in whole grams", mention({ text: "crushed tomatoes", quantity: 800, unit: "g" }), true, 4 / 3, "1070 g crushed tomatoes"],
    ["off: only the mention", mention({}), false, 1.5, "flour"],
    ["the step states the amount (2 cups of flour)", mention({ hasQuantityInStep: true }), true, 1, "flour"],
    ["no quantity on the line", mention({ quantity: undefined, unit: undefined }), true, 1, "flour"],
    ["a quantity of 0", mention({ quantity: 0 }), true, 1, "flour"],
    ["no unit: the amount alone", mention({ text: "eggs", quantity: 3, unit: undefined }), true, 1, "3 eggs"],
    ["to taste leaves the unit out", mention({ text: "salt", quantity: 1, unit: "to-taste" }), true, 1, "1 salt"],
    ["as needed leaves the unit out", mention({ text: "oil", quantity: 1, unit: "as-needed" }), true, 2, "2 oil"],
  ])("%s", (_rule, m, showUnits, ratio, text) => {
    expect(mentionChipText(m, showUnits, ratio)).toBe(text);
  });
});

test("a mention of a line whose amount is a range carries both bounds to its chip", () => {
  const recipe = cookingRecipe({
    method: "<p>Beat the eggs, then add the milk, the shallots, the lemons and the stock.</p>",
    servings: "2",
    ingredients: [
      { id: "eggs", item: "4-6 large eggs" },
      { id: "milk", item: "1 cup milk" },
      { id: "shallots", item: "3 or 4 shallots" },
      // The range after a leading phrase or word, not at the line's start.
      { id: "lemons", item: "Juice of 1 or 2 lemons" },
      { id: "stock", item: "About 2-3 cups stock" },
    ],
  });
  const chips = recipe.mentionsOf(0).map((m) => [m.ingredientId, mentionChipText(m, true, 2)]);
  expect(chips).toEqual([
    ["eggs", "8–12 eggs"],
    ["milk", "2 cups milk"],
    ["shallots", "6–8 shallots"],
    ["lemons", "2–4 lemons"],
    ["stock", "4–6 cups stock"],
  ]);
});

test("scaled checklist lines: an or-range scales both bounds, a zero denominator is no amount to scale", () => {
  const lines = [
    { id: "a", item: "3 or 4 shallots" },
    { id: "b", item: "1/0 cup" },
    { id: "c", item: "1 (14-ounce) can tomatoes" },
  ];
  expect(checklistLines(lines, 2, 4).map((l) => l.text)).toEqual(["6–8 shallots", "1/0 cup", "2 (14-ounce) cans tomatoes"]);
});

describe("servings", () => {
  test.each([
    ["no base: the default target of 4 and no scaling", 0, 4, 1],
    ["the base is the first target", 4, 4, 1],
    ["4 to 6", 4, 6, 1.5],
    ["down to 1 of 4", 4, 1, 0.25],
  ])("%s", (_rule, base, target, ratio) => {
    expect(initialTargetServings(base)).toBe(base > 0 ? base : 4);
    expect(scalingRatio(base, target)).toBe(ratio);
  });

  test("the checklist scales only when the ratio is not 1, and the badge names both counts", () => {
    const lines = [
      { id: "a", item: "2 cups flour" },
      { id: "b", item: "salt to taste" },
    ];
    expect(checklistLines(lines, 4, 4).map((l) => l.text)).toEqual(["2 cups flour", "salt to taste"]);
    expect(checklistLines(lines, 0, 6).map((l) => l.text)).toEqual(["2 cups flour", "salt to taste"]);
    expect(checklistLines(lines, 4, 6)).toEqual([
      { id: "a", text: "3 cups flour" },
      { id: "b", text: "salt to taste" },
    ]);
    expect(servingsBadge(4, 6)).toBe("4x → 6x");
  });

  test("the count is of checked lines still in the recipe over all lines", () => {
    const lines = [{ id: "a" }, { id: "b" }, { id: "c" }];
    expect(checkedSummary(new Set(["a", "c", "gone"]), lines)).toBe("2/3 done");
  });
});

test("a recipe's steps, their mentions, the checklist in mention order and the base servings", () => {
  const view = cookingRecipe({
    method: "<ol><li>Whisk the eggs for 2 minutes.</li><li>Fold in the flour, then the eggs.</li></ol>",
    servings: "Serves 6-8",
    ingredients: [
      { id: "flour", item: "2 cups flour" },
      { id: "eggs", item: "3 eggs" },
      { id: "x", item: "1 g x" },
    ],
  });
  expect(view.steps.map((s) => s.text)).toEqual(["Whisk the eggs for 2 minutes.", "Fold in the flour, then the eggs."]);
  expect(view.steps[0]!.timers.map((t) => t.seconds)).toEqual([120]);
  expect(view.steps.map((step) => view.mentionsOf(step.index).map((m) => [m.text, m.ingredientId]))).toEqual([
    [["eggs", "eggs"]],
    [
      ["flour", "flour"],
      ["eggs", "eggs"],
    ],
  ]);
  // Every line is on the checklist, even one too short to be mentioned.
  expect(view.checklist.map((l) => l.id)).toEqual(["eggs", "flour", "x"]);
  expect(view.baseServings).toBe(6);
  // Asked again, a step's mentions are the same list, not found anew.
  expect(view.mentionsOf(1)).toBe(view.mentionsOf(1));
  const empty = cookingRecipe({ method: null, servings: "a few", ingredients: [] });
  expect([empty.steps, empty.checklist, empty.baseServings, empty.mentionsOf(0)]).toEqual([[], [], 0, []]);
});
