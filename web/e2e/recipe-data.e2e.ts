import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { checkpoint, launch } from "./harness.ts";

type RecipeDataPage = {
  recipeData: {
    create(): string;
    createCategory(name: string, parentId?: string): string;
    shown(): string[];
    recipe(id: string):
      | {
          update(patch: Record<string, unknown>): void;
          sync(lines: string[]): { ok: boolean };
          addTag(tag: string): string;
          removeTag(id: string): void;
          remove(): Promise<void>;
        }
      | undefined;
  };
  __sorbelTest: { seedRecipes(count: number, options?: Record<string, unknown>): Promise<string[]> };
};

const shown = (page: Page) => page.evaluate(() => (window as unknown as RecipeDataPage).recipeData.shown());

async function until(page: Page, expected: string[]): Promise<void> {
  await page
    .waitForFunction((want) => JSON.stringify((window as unknown as RecipeDataPage).recipeData.shown()) === JSON.stringify(want), expected, {
      timeout: 30_000,
    })
    .catch(async (error: unknown) => {
      throw new Error(`the page shows ${JSON.stringify(await shown(page))}`, { cause: error });
    });
}

/** Waits until the recipe's card has registered its hooks. */
const waitForCard = (page: Page, id: string) =>
  page.waitForFunction((recipeId) => (window as unknown as RecipeDataPage).recipeData.recipe(recipeId) !== undefined, id);

test("recipes made through the hooks are in the private file system store after a reload", async () => {
  const browser = await launch();
  // The application's entry offers the seeder in test builds; its rows are the same store's.
  const app = await browser.open("/");
  await app.waitForFunction(() => (window as unknown as Partial<RecipeDataPage>).__sorbelTest?.seedRecipes !== undefined);
  const seeded = await app.evaluate(() => (window as unknown as RecipeDataPage).__sorbelTest.seedRecipes(2, { titlePrefix: "Seeded", lines: 1, tags: 1 }));
  expect(seeded).toHaveLength(2);
  const seededShown = ["Seeded 0 |  | line 1 of Seeded 0 | tag 1", "Seeded 1 |  | line 1 of Seeded 1 | tag 1"];
  const page = await browser.open("/test-pages/recipe-data.html");
  await page.waitForFunction(() => document.title === "ready");

  const soup = await page.evaluate(() => (window as unknown as RecipeDataPage).recipeData.create());
  const doomed = await page.evaluate(() => (window as unknown as RecipeDataPage).recipeData.create());
  await waitForCard(page, soup);
  await waitForCard(page, doomed);
  // Rows written in one batch share a creation time and have no order among themselves,
  // so lines and tags whose order is checked arrive in batches of their own.
  const act = (step: number) =>
    page.evaluate(
      ([id, other, n]) => {
        const { recipeData } = window as unknown as RecipeDataPage;
        const recipe = recipeData.recipe(id as string)!;
        if (n === 0) {
          recipe.update({ title: "Tomato soup", description: "Warm and red" });
          recipe.sync(["2 tomatoes"]);
          recipe.addTag("soup");
          recipeData.createCategory("Soups");
          recipeData.recipe(other as string)!.update({ title: "Doomed" });
          recipeData.recipe(other as string)!.sync(["nothing"]);
        } else if (n === 1) {
          recipe.sync(["2 tomatoes", "1 onion"]);
          recipe.addTag("quick");
        } else {
          recipe.sync(["2 tomatoes", " 2 tomatoes", "1 onion", "", "salt"]);
        }
      },
      [soup, doomed, step] as const,
    );
  await act(0);
  await until(page, ["Doomed |  | nothing | ", ...seededShown, "Tomato soup | Warm and red | 2 tomatoes | soup", "categories: Soups"]);
  await act(1);
  await until(page, ["Doomed |  | nothing | ", ...seededShown, "Tomato soup | Warm and red | 2 tomatoes, 1 onion | soup, quick", "categories: Soups"]);
  await act(2);
  await until(page, ["Doomed |  | nothing | ", ...seededShown, "Tomato soup | Warm and red | 2 tomatoes, 1 onion, salt | soup, quick", "categories: Soups"]);

  // An edited line keeps its place; a removed tag and a deleted recipe go.
  await page.evaluate(
    async ([id, other]) => {
      const { recipeData } = window as unknown as RecipeDataPage;
      const recipe = recipeData.recipe(id!)!;
      recipe.sync(["2 tomatoes", "1 red onion", "salt"]);
      const quick = [...document.querySelectorAll(`[data-recipe="${id}"] [data-tag-id]`)].find((s) => s.textContent === "quick");
      recipe.removeTag(quick!.getAttribute("data-tag-id")!);
      await recipeData.recipe(other!)!.remove();
    },
    [soup, doomed],
  );
  const expected = [
    ...seededShown,
    "Tomato soup | Warm and red | 2 tomatoes, 1 red onion, salt | soup",
    "categories: Soups",
  ];
  await until(page, expected);
  await checkpoint(page, "recipe-data-written");

  await page.reload();
  await page.waitForFunction(() => document.title === "ready");
  await until(page, expected);
  expect(await shown(page)).toEqual(expected);
  await checkpoint(page, "recipe-data-reloaded");
  await page.setViewportSize({ width: 390, height: 844 });
  await checkpoint(page, "recipe-data-reloaded-narrow");
}, 120_000);
