// The sidebar's category section: the category tree as one flat menu, each item
// toggling the recipes screen's `category` filter in the address.

import { TagIcon } from "lucide-react";
import { useSearchParams } from "react-router";
import { useCategoryTree, type CategoryNode } from "../../model/categories.ts";
import { Separator } from "./separator.tsx";
import { SidebarGroup, SidebarGroupContent, SidebarMenu, SidebarMenuButton, SidebarMenuItem } from "./sidebar.tsx";

/** The query parameters after clicking a category: its id set, or removed when it was the active one. */
export function toggledCategory(params: URLSearchParams, categoryId: string): URLSearchParams {
  const next = new URLSearchParams(params);
  if (next.get("category") === categoryId) next.delete("category");
  else next.set("category", categoryId);
  return next;
}

function SidebarCategoryItem({ category, depth = 0 }: { readonly category: CategoryNode; readonly depth?: number }) {
  const [params, setParams] = useSearchParams();
  return (
    <>
      <SidebarMenuItem>
        <SidebarMenuButton
          isActive={params.get("category") === category.id}
          // Every nested level gets the same indent: deep trees stay readable in a narrow sidebar.
          className={depth > 0 ? "pl-8" : undefined}
          onClick={() => setParams(toggledCategory(params, category.id))}
        >
          <TagIcon className="size-4 shrink-0" />
          <span className="truncate">{category.name}</span>
        </SidebarMenuButton>
      </SidebarMenuItem>
      {category.children.map((child) => (
        <SidebarCategoryItem key={child.id} category={child} depth={depth + 1} />
      ))}
    </>
  );
}

function SidebarCategoryTree() {
  const roots = useCategoryTree();
  if (roots.length === 0) return null;
  return (
    <>
      <Separator className="mx-4 data-[orientation=horizontal]:w-auto" />
      <SidebarGroup>
        <div className="px-4 py-1 text-xs font-medium tracking-wider text-muted-foreground uppercase">Categories</div>
        <SidebarGroupContent>
          <SidebarMenu>
            {roots.map((root) => (
              <SidebarCategoryItem key={root.id} category={root} />
            ))}
          </SidebarMenu>
        </SidebarGroupContent>
      </SidebarGroup>
    </>
  );
}

export { SidebarCategoryTree, SidebarCategoryItem };
