// @vitest-environment jsdom
import { expect, test } from "vitest";
import { recipeToText, type PrintableRecipe } from "./print-recipe.ts";

const recipe = (extra: Partial<PrintableRecipe>): PrintableRecipe => ({
  title: "Soup",
  prepTime: null,
  cookTime: null,
  totalTime: null,
  servings: null,
  images: [],
  ingredients: [],
  method: "",
  tags: [],
  url: null,
  ...extra,
});

test("a recipe with only a title", () => {
  expect(recipeToText(recipe({}))).toBe("Soup\n\nIngredients:\n\nMethod:\n");
});

test("times, lines, the method's text and the source", () => {
  const text = recipeToText(
    recipe({
      prepTime: "10 mins",
      servings: "4",
      ingredients: [{ item: "2 <eggs> & milk", id: "a" as never }],
      method: "<h2>Boil</h2><p>Stir <strong>well</strong></p><ul><li>then</li></ul>",
      url: "https://example.com/soup",
    }),
  );
  expect(text).toBe(
    "Soup\n\nPrep Time: 10 mins\nServings: 4\n\nIngredients:\n- 2 <eggs> & milk\n\nMethod:\nBoilStir wellthen\n\nSource: https://example.com/soup",
  );
});

test("a method with handlers and scripts gives text without running anything", () => {
  const w = window as unknown as { hit?: boolean };
  const text = recipeToText(recipe({ method: '<p>a<img src="x" onerror="window.hit=true">b</p><script>window.hit=true</script>' }));
  expect(text.endsWith("Method:\nabwindow.hit=true")).toBe(true);
  expect(w.hit).toBeUndefined();
});
