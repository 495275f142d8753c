import { describe, expect, test } from "vitest";
import { asCategoryId, asRecipeId } from "./schema.ts";
import { buildCategoryTree, categoryRecipeIds, toCategoryEntry, type CategoryEntry, type CategoryNode } from "./category-tree.ts";

// Rows as [id, parentId]; the tree written as "a(b c) d": children in parentheses.
const entries = (rows: readonly (readonly [string, string?])[]): CategoryEntry[] =>
  rows.map(([id, parentId]) => ({ id: asCategoryId(id), name: id, ...(parentId === undefined ? {} : { parentId }) }));
const shape = (nodes: readonly CategoryNode[]): string =>
  nodes.map((n) => (n.children.length === 0 ? n.id : `${n.id}(${shape(n.children)})`)).join(" ");

describe("buildCategoryTree", () => {
  test.each<[string, readonly (readonly [string, string?])[], string]>([
    ["children and roots keep the row order", [["b"], ["a"], ["b2", "b"], ["b1", "b"]], "b(b2 b1) a"],
    ["a child listed before its parent still goes under it", [["c", "p"], ["p"]], "p(c)"],
    ["a grandchild hangs under its child", [["a"], ["b", "a"], ["c", "b"]], "a(b(c))"],
    ["a parent that is missing or deleted makes a root, in row order", [["x"], ["orphan", "gone"], ["y"]], "x orphan y"],
    ["a self-parent is a root", [["a"], ["self", "self"]], "a self"],
    ["a two-node loop is absent", [["r"], ["a", "b"], ["b", "a"]], "r"],
    ["a three-node loop is absent", [["a", "c"], ["b", "a"], ["c", "b"], ["r"]], "r"],
    ["a looped node's child is absent too", [["a", "b"], ["b", "a"], ["kid", "a"], ["r"]], "r"],
    ["no rows, no roots", [], ""],
  ])("%s", (_rule, rows, expected) => {
    expect(shape(buildCategoryTree(entries(rows)))).toBe(expected);
  });

  test("nodes carry their entry's fields", () => {
    const [root] = buildCategoryTree([{ id: asCategoryId("a"), name: "Soups", sortOrder: 2, color: "red" }]);
    expect(root).toEqual({ id: "a", name: "Soups", sortOrder: 2, color: "red", children: [] });
  });
});

describe("toCategoryEntry", () => {
  const row = { id: asCategoryId("c"), name: "Soups", parentId: null, sortOrder: null, color: null };
  test.each([
    ["null columns are absent", row, { id: "c", name: "Soups" }],
    ["empty texts are absent", { ...row, parentId: "", sortOrder: "", color: "" }, { id: "c", name: "Soups" }],
    ["sortOrder is read as an integer prefix", { ...row, parentId: "p", sortOrder: "10 first", color: "red" }, { id: "c", name: "Soups", parentId: "p", sortOrder: 10, color: "red" }],
    ["a sortOrder without digits is absent", { ...row, sortOrder: "soon" }, { id: "c", name: "Soups" }],
  ])("%s", (_rule, input, expected) => {
    expect(toCategoryEntry(input)).toEqual(expected);
  });
});

test("categoryRecipeIds keeps only direct links, in row order; none without an id", () => {
  const [a, b] = [asCategoryId("a"), asCategoryId("b")];
  const links = [
    { recipeId: asRecipeId("r2"), categoryId: a },
    { recipeId: asRecipeId("r1"), categoryId: b },
    { recipeId: asRecipeId("r3"), categoryId: a },
  ];
  expect(categoryRecipeIds(links, a)).toEqual(["r2", "r3"]);
  expect(categoryRecipeIds(links, asCategoryId("unknown"))).toEqual([]);
  expect(categoryRecipeIds(links, undefined)).toEqual([]);
});
