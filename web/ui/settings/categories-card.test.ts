import { expect, test } from "vitest";
import { buildCategoryTree, type CategoryEntry } from "../../model/category-tree.ts";
import type { CategoryId } from "../../model/schema.ts";
import { parentChoices, rowIndent } from "./categories-card.tsx";

const entry = (id: string, parentId?: string): CategoryEntry => ({ id: id as CategoryId, name: id, ...(parentId === undefined ? {} : { parentId }) });

test("parents offered: each root followed by its own children, no grandchildren, in tree order", () => {
  const tree = buildCategoryTree([entry("Baking"), entry("Dinner"), entry("Bread", "Baking"), entry("Sourdough", "Bread"), entry("Cakes", "Baking"), entry("Soup", "Dinner")]);
  expect(parentChoices(tree).map((c) => `${c.depth}:${c.name}`)).toEqual(["0:Baking", "1:Bread", "1:Cakes", "0:Dinner", "1:Soup"]);
});

test("rows are indented 12 px plus 16 px per level", () => {
  expect([0, 1, 2].map(rowIndent)).toEqual([12, 28, 44]);
});
