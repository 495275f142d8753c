// A recipe as plain text for the clipboard, and printing.

import type { RecipeDetail } from "../../model/recipes.ts";

export type PrintableRecipe = Pick<
  RecipeDetail,
  "title" | "prepTime" | "cookTime" | "totalTime" | "servings" | "images" | "ingredients" | "method" | "tags" | "url"
>;

/** The text of method HTML, read in a document that is never shown, so nothing in it runs or loads. */
export function methodText(html: string): string {
  return new DOMParser().parseFromString(html, "text/html").body.textContent ?? "";
}

export function recipeToText(recipe: PrintableRecipe): string {
  const lines = [recipe.title, ""];
  const meta: [string, string | null][] = [
    ["Prep Time: ", recipe.prepTime],
    ["Cook Time: ", recipe.cookTime],
    ["Total Time: ", recipe.totalTime],
    ["Servings: ", recipe.servings],
  ];
  for (const [label, value] of meta) if (value) lines.push(label + value);
  if (lines[lines.length - 1] !== "") lines.push("");
  lines.push("Ingredients:", ...recipe.ingredients.map((line) => `- ${line.item}`), "");
  lines.push("Method:", methodText(recipe.method));
  if (recipe.url) lines.push("", `Source: ${recipe.url}`);
  return lines.join("\n");
}

/** Stand-in until the print page is built: prints nothing. */
export function printRecipe(_recipe: PrintableRecipe): void {}
