// The category manager: the tree with hover-only delete, and a name field with
// an optional parent (a root or one of its children) to create one.
import { useState } from "react";
import { Plus, Tag, X } from "lucide-react";
import { useCategoryTree, useCreateCategory, useDeleteCategory, type CategoryNode } from "../../model/categories.ts";
import type { CategoryId } from "../../model/schema.ts";
import { Button } from "../foundation/button.tsx";
import { Card, CardContent } from "../foundation/card.tsx";
import { SectionHeader } from "./section-header.tsx";
import { Input } from "../foundation/input.tsx";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../foundation/select.tsx";
import { toast } from "../foundation/toast.tsx";

const NO_PARENT = "none";

export type ParentChoice = { readonly id: CategoryId; readonly name: string; readonly depth: 0 | 1 };

/** Every root followed directly by its own children; grandchildren are not offered. */
export const parentChoices = (roots: readonly CategoryNode[]): readonly ParentChoice[] =>
  roots.flatMap((root) => [
    { id: root.id, name: root.name, depth: 0 as const },
    ...root.children.map((child) => ({ id: child.id, name: child.name, depth: 1 as const })),
  ]);

/** Left padding of a row at this depth, in pixels. */
export const rowIndent = (depth: number): number => 12 + 16 * depth;

export type CategoryTreeRowProps = {
  readonly category: CategoryNode;
  readonly depth?: number;
  readonly onDelete: (categoryId: CategoryId) => void;
};

export function CategoryTreeRow({ category, depth = 0, onDelete }: CategoryTreeRowProps) {
  return (
    <>
      <div
        data-slot="category-row"
        data-depth={depth}
        className="group flex items-center justify-between gap-2 py-1.5 pr-2 hover:bg-muted/60"
        style={{ paddingLeft: rowIndent(depth) }}
      >
        <span className="min-w-0 truncate text-sm">{category.name}</span>
        <Button
          variant="ghost"
          size="icon"
          aria-label={`Delete ${category.name}`}
          className="size-7 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
          onClick={() => onDelete(category.id)}
        >
          <X />
        </Button>
      </div>
      {category.children.map((child) => (
        <CategoryTreeRow key={child.id} category={child} depth={depth + 1} onDelete={onDelete} />
      ))}
    </>
  );
}

export function CategoriesCard() {
  const roots = useCategoryTree();
  const createCategory = useCreateCategory();
  const deleteCategory = useDeleteCategory();
  const [name, setName] = useState("");
  const [parent, setParent] = useState<string>("");

  const create = () => {
    const trimmed = name.trim();
    if (trimmed === "") return;
    // A name the store refuses (over 1000 characters) throws before anything is written: the field keeps it.
    createCategory(trimmed, parent === "" || parent === NO_PARENT ? undefined : parent);
    setName("");
    setParent("");
    toast.success(`Category "${trimmed}" created`);
  };
  const tryCreate = () => {
    try {
      create();
    } catch {
      // Nothing was created; the text stays for the user to shorten.
    }
  };

  return (
    <Card data-slot="categories-card">
      <SectionHeader title="Categories" icon={<Tag />} description="Organize recipes into categories and subcategories" />
      <CardContent className="flex flex-col gap-4">
        {roots.length > 0 ? (
          <div data-slot="category-list" className="divide-y overflow-hidden rounded-md border">
            {roots.map((root) => (
              <CategoryTreeRow key={root.id} category={root} onDelete={deleteCategory} />
            ))}
          </div>
        ) : (
          <p className="text-center text-sm text-muted-foreground">No categories yet. Create your first one below.</p>
        )}
        <div className="flex gap-2">
          <Input
            aria-label="Category name"
            placeholder="Category name..."
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") tryCreate();
            }}
          />
          <Button variant="outline" size="icon" aria-label="Create category" disabled={name.trim() === ""} onClick={tryCreate}>
            <Plus />
          </Button>
        </div>
        {roots.length > 0 && (
          <Select value={parent} onValueChange={setParent}>
            <SelectTrigger aria-label="Parent category" className="w-full">
              <SelectValue placeholder="Parent category (optional)" />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={NO_PARENT}>No parent (top level)</SelectItem>
              {parentChoices(roots).map((choice) => (
                <SelectItem key={choice.id} value={choice.id} className={choice.depth === 1 ? "pl-6" : undefined}>
                  {choice.name}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        )}
      </CardContent>
    </Card>
  );
}
