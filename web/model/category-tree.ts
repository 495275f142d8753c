// Categories as the interface holds them, and the tree built from their rows.

import { readIntegerText } from "./text-numbers.ts";
import type { CategoryId, RecipeId } from "./schema.ts";

export interface CategoryEntry {
  readonly id: CategoryId;
  readonly name: string;
  readonly parentId?: string;
  readonly sortOrder?: number;
  readonly color?: string;
}

export interface CategoryNode extends CategoryEntry {
  readonly children: readonly CategoryNode[];
}

/** A `categories` row as the category query selects it. */
export type CategoryRow = {
  readonly id: CategoryId;
  readonly name: string;
  readonly parentId: string | null;
  readonly sortOrder: string | null;
  readonly color: string | null;
};

const setText = (text: string | null): string | undefined => (text === null || text === "" ? undefined : text);

export function toCategoryEntry(row: CategoryRow): CategoryEntry {
  const parentId = setText(row.parentId);
  const color = setText(row.color);
  const sortOrder = readIntegerText(row.sortOrder);
  return {
    id: row.id,
    name: row.name,
    ...(parentId === undefined ? {} : { parentId }),
    ...(sortOrder.kind === "int" ? { sortOrder: sortOrder.value } : {}),
    ...(color === undefined ? {} : { color }),
  };
}

type MutableNode = CategoryEntry & { children: MutableNode[] };

/**
 * The roots, in the order given. One pass and no walk up the parent links: links
 * arrive by sync from other devices and can form loops, whose nodes then hang
 * under each other and reach no root.
 */
export function buildCategoryTree(entries: readonly CategoryEntry[]): readonly CategoryNode[] {
  const nodes = new Map<string, MutableNode>();
  for (const entry of entries) if (!nodes.has(entry.id)) nodes.set(entry.id, { ...entry, children: [] });
  const roots: MutableNode[] = [];
  for (const node of nodes.values()) {
    const parent = node.parentId === undefined || node.parentId === node.id ? undefined : nodes.get(node.parentId);
    (parent === undefined ? roots : parent.children).push(node);
  }
  return roots;
}

/** The recipes linked directly to the category, in row order; none without a category. */
export const categoryRecipeIds = (
  links: readonly { readonly recipeId: RecipeId; readonly categoryId: CategoryId }[],
  categoryId: CategoryId | undefined,
): readonly RecipeId[] =>
  categoryId === undefined ? [] : links.filter((link) => link.categoryId === categoryId).map((link) => link.recipeId);
