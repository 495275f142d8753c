// The destinations of the layout shell and the rules for which one is current.
import type { ComponentType } from "react";
import { BookOpen, Calendar, ClipboardList, Columns3, House, Settings } from "lucide-react";

export type NavItem = {
  readonly icon: ComponentType<{ className?: string }>;
  readonly label: string;
  readonly to: string;
};

/** The bottom bar's tabs, in order. */
export const PRIMARY_NAV_ITEMS: readonly NavItem[] = [
  { icon: House, label: "Recipes", to: "/recipes" },
  { icon: ClipboardList, label: "Groceries", to: "/groceries" },
  { icon: Calendar, label: "Plans", to: "/mealplans" },
];

/** The "More" sheet's tiles, before its own Settings tile. */
export const MORE_NAV_ITEMS: readonly NavItem[] = [
  { icon: Columns3, label: "Menus", to: "/menus" },
  { icon: BookOpen, label: "Magazines", to: "/magazines" },
];

export const SETTINGS_NAV_ITEM: NavItem = { icon: Settings, label: "Settings", to: "/settings" };

export const SIDEBAR_NAV_ITEMS: readonly NavItem[] = [
  { icon: House, label: "Recipes", to: "/recipes" },
  { icon: ClipboardList, label: "Groceries", to: "/groceries" },
  { icon: Calendar, label: "Meal Plans", to: "/mealplans" },
  { icon: Columns3, label: "Menus", to: "/menus" },
  { icon: BookOpen, label: "Magazines", to: "/magazines" },
  SETTINGS_NAV_ITEM,
];

/** The query is not compared; the path must be exactly the entry's. */
export const isCurrent = (item: NavItem, pathname: string): boolean => pathname === item.to;

/** "More" lights for its own tiles only, not for Settings. */
export const isMoreCurrent = (pathname: string): boolean => MORE_NAV_ITEMS.some((item) => isCurrent(item, pathname));

/** Where "Add Recipe" goes: on the recipes screen its query is kept and the recipe added. */
export function addRecipeTarget(pathname: string, search: string, recipeId: string): string {
  if (pathname !== "/recipes") return `/recipes?${new URLSearchParams({ recipeId })}`;
  const params = new URLSearchParams(search);
  params.set("recipeId", recipeId);
  return `/recipes?${params}`;
}
