import { expect, test } from "vitest";
import { compareTitles } from "./title-order.ts";

test.each([
  ["numbers by value", ["Paella 10", "Paella 2", "Paella 1"], ["Paella 1", "Paella 2", "Paella 10"]],
  ["a number inside a title", ["Soup for 12", "Soup for 4", "Soup"], ["Soup", "Soup for 4", "Soup for 12"]],
  ["letter case does not split the alphabet", ["banana bread", "Apple pie", "Cherry tart"], ["Apple pie", "banana bread", "Cherry tart"]],
  ["accented letters sit with their letter", ["Zucchini", "Éclairs", "Eggs Benedict", "Crème brûlée"], ["Crème brûlée", "Éclairs", "Eggs Benedict", "Zucchini"]],
  ["leading zeros keep the value's place", ["Recipe 010", "Recipe 9"], ["Recipe 9", "Recipe 010"]],
])("compareTitles: %s", (_rule, titles, sorted) => {
  expect([...titles].sort(compareTitles)).toEqual(sorted);
});
