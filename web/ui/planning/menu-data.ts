// Menus: recipes gathered for an occasion by course, their entries with each
// recipe's first picture, and the menu's recipes with their lines for the
// grocery dialog. Entries keep the order in which they were added.

import { useCallback, useMemo } from "react";
import { jsonArrayFrom, useQuenli, useQuery, type Query } from "../../store/client/index.ts";
import { NonEmptyString1000 } from "../../store/core/index.ts";
import { inListOrder } from "../../model/list-order.ts";
import { perStore, perStoreKey } from "../../model/per-store.ts";
import { recipesRelation } from "../../model/recipes.ts";
import { MENU_COURSES, type AppSchema, type MenuId, type MenuItemId, type RecipeId } from "../../model/schema.ts";
import type { AppStore } from "../../model/store-setup.ts";
import { integerTextOr, readIntegerText } from "../../model/text-numbers.ts";
import { unknownRecipeName, type PlannedRecipe } from "./meal-plan-data.ts";

export const createMenuFailedMessage = "Failed to create menu";
export const addMenuItemFailedMessage = "Failed to add menu item";

export type MenuSummary = {
  readonly id: MenuId;
  readonly name: string;
  readonly occasion: string | null;
  readonly date: string | null;
  /** Absent when not set. */
  readonly servings?: number;
  readonly notes: string | null;
  readonly itemCount: number;
};

export type MenuEntry = {
  readonly id: MenuItemId;
  readonly recipeId: RecipeId;
  readonly recipeTitle: string;
  /** The recipe's first live picture by its order, then age; absent when it has none. */
  readonly recipeImage?: string;
  readonly course: string;
  readonly servings?: number;
  readonly sortOrder?: number;
  readonly notes: string | null;
};

/** Courses to entries: every one of `MENU_COURSES` first (perhaps empty), then any other course entries name. */
export type MenuCourses = ReadonlyMap<string, readonly MenuEntry[]>;

type MenuRow = {
  readonly id: MenuId;
  readonly name: string;
  readonly occasion: string | null;
  readonly date: string | null;
  readonly servings: string | null;
  readonly notes: string | null;
  readonly itemCount: number;
};

type EntryRow = {
  readonly id: MenuItemId;
  readonly recipeId: RecipeId;
  readonly title: string | null;
  readonly image: string | null;
  readonly course: string | null;
  readonly servings: string | null;
  readonly sortOrder: string | null;
  readonly notes: string | null;
};

type QueryBuilder = Parameters<Parameters<AppStore["createQuery"]>[0]>[0];

const menusQuery = perStore(
  (store) =>
    store.createQuery((db) =>
      db
        .selectFrom("menus")
        .select((eb) => [
          "menus.id as id",
          "menus.name as name",
          "menus.occasion as occasion",
          "menus.date as date",
          "menus.servings as servings",
          "menus.notes as notes",
          eb
            .selectFrom("menuItems")
            .select((c) => c.fn.countAll<number>().as("count"))
            .whereRef("menuItems.menuId", "=", "menus.id")
            .where("menuItems.isDeleted", "is not", 1)
            .as("itemCount"),
        ])
        .where("menus.isDeleted", "is not", 1)
        .where("menus.name", "is not", null)
        .orderBy("menus.createdAt", "desc")
        .orderBy("menus.id", "desc"),
    ) as Query<MenuRow>,
);

// The menu's live entries whose recipe is live, in the order of adding.
const liveEntriesOf = (db: QueryBuilder, menuId: MenuId) =>
  inListOrder(
  db
    .selectFrom("menuItems")
    .innerJoin("recipes", "recipes.id", "menuItems.recipeId")
    .select([
      "menuItems.id as id",
      "menuItems.recipeId as recipeId",
      "recipes.title as title",
      "menuItems.course as course",
      "menuItems.servings as servings",
      "menuItems.sortOrder as sortOrder",
      "menuItems.notes as notes",
    ])
    .where("menuItems.menuId", "=", menuId)
    .where("menuItems.isDeleted", "is not", 1)
    .where("recipes.isDeleted", "is not", 1)
    .orderBy("menuItems.sortOrder"),
    "menuItems",
  );

const entriesQuery = perStoreKey(
  (store: AppStore, menuId: MenuId) =>
    store.createQuery((db) =>
      liveEntriesOf(db, menuId).select((eb) =>
        inListOrder(
          eb
            .selectFrom("images")
            .select("images.image")
            .where("images.relation", "=", recipesRelation)
            .whereRef("images.relationId", "=", "menuItems.recipeId")
            .where("images.image", "is not", null)
            .where("images.isDeleted", "is not", 1)
            .orderBy("images.sortOrder", (o) => o.asc().nullsFirst()),
          "images",
        )
          .limit(1)
          .as("image"),
      ),
    ) as Query<EntryRow>,
);

type MenuRecipeRow = {
  readonly recipeId: RecipeId;
  readonly title: string | null;
  readonly servings: string | null;
  readonly ingredients: PlannedRecipe["ingredients"];
};

const menuRecipesQuery = perStoreKey(
  (store: AppStore, menuId: MenuId) =>
    store.createQuery((db) =>
      liveEntriesOf(db, menuId).select((eb) =>
        jsonArrayFrom(
          eb
            .selectFrom("ingredients")
            .select(["ingredients.item", "ingredients.id"])
            .whereRef("ingredients.recipeId", "=", "menuItems.recipeId")
            .where("ingredients.item", "is not", null)
            .where("ingredients.isDeleted", "is not", 1),
        ).as("ingredients"),
      ),
    ) as Query<MenuRecipeRow>,
);

const intOrAbsent = <K extends string>(key: K, text: string | null): { [P in K]?: number } => {
  const read = readIntegerText(text);
  return (read.kind === "int" ? { [key]: read.value } : {}) as { [P in K]?: number };
};

export function toMenuSummary(row: MenuRow): MenuSummary {
  return {
    id: row.id,
    name: row.name,
    occasion: row.occasion,
    date: row.date,
    ...intOrAbsent("servings", row.servings),
    notes: row.notes,
    itemCount: Number(row.itemCount),
  };
}

export function toMenuEntry(row: EntryRow): MenuEntry {
  return {
    id: row.id,
    recipeId: row.recipeId,
    recipeTitle: row.title ?? unknownRecipeName,
    ...(row.image === null ? {} : { recipeImage: row.image }),
    course: row.course ?? "",
    ...intOrAbsent("servings", row.servings),
    ...intOrAbsent("sortOrder", row.sortOrder),
    notes: row.notes,
  };
}

/** Entries by course, in the rows' order; every menu course is present. */
export function entriesByCourse(rows: readonly EntryRow[]): MenuCourses {
  const byCourse = new Map<string, MenuEntry[]>(MENU_COURSES.map((course) => [course, []]));
  for (const row of rows) {
    const entry = toMenuEntry(row);
    const list = byCourse.get(entry.course);
    if (list === undefined) byCourse.set(entry.course, [entry]);
    else list.push(entry);
  }
  return byCourse;
}

/** Entries of every course, shown or not. */
export const menuEntryCount = (courses: MenuCourses): number => [...courses.values()].reduce((sum, list) => sum + list.length, 0);

/** "1 recipe", "n recipes". */
export const recipeCountText = (count: number): string => `${count} recipe${count === 1 ? "" : "s"}`;

/** A menu's recipe as the grocery dialog takes it: a planned recipe without a day. */
export type MenuRecipe = Omit<PlannedRecipe, "date">;

export function toMenuRecipe(row: MenuRecipeRow): MenuRecipe {
  return { id: row.recipeId, title: row.title, servings: integerTextOr(row.servings, 1), ingredients: row.ingredients };
}

/** Live menus, newest first. */
export function useMenus(): readonly MenuSummary[] {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(menusQuery(store));
  return useMemo(() => rows.map(toMenuSummary), [rows]);
}

export function useMenuItemsByCourse(menuId: MenuId): MenuCourses {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(entriesQuery(store, menuId));
  return useMemo(() => entriesByCourse(rows), [rows]);
}

/** One per live entry of a live recipe, so a recipe added twice comes twice. */
export function useMenuRecipesWithIngredients(menuId: MenuId): readonly MenuRecipe[] {
  const store = useQuenli<AppSchema>();
  const rows = useQuery(menuRecipesQuery(store, menuId));
  return useMemo(() => rows.map(toMenuRecipe), [rows]);
}

const keptText = (value: string | undefined): string | null => (value === undefined || value === "" ? null : value);

export type NewMenu = {
  readonly name: string;
  readonly occasion?: string;
  readonly date?: string;
  readonly servings?: number;
  readonly notes?: string;
};

export function createMenu(store: AppStore, menu: NewMenu): MenuId {
  const row = {
    name: NonEmptyString1000.orThrow(menu.name),
    occasion: keptText(menu.occasion),
    date: keptText(menu.date),
    servings: menu.servings === undefined ? null : String(menu.servings),
    notes: keptText(menu.notes),
  };
  // Checked first: a refused write would also drop the other writes of this turn.
  if (!store.insert("menus", row, { onlyValidate: true }).ok) throw new Error(createMenuFailedMessage);
  const inserted = store.insert("menus", row);
  if (!inserted.ok) throw new Error(createMenuFailedMessage);
  return inserted.value.id;
}

export function useCreateMenu(): (name: string, occasion?: string, date?: string, servings?: number, notes?: string) => MenuId {
  const store = useQuenli<AppSchema>();
  return useCallback(
    (name: string, occasion?: string, date?: string, servings?: number, notes?: string) =>
      createMenu(store, {
        name,
        ...(occasion === undefined ? {} : { occasion }),
        ...(date === undefined ? {} : { date }),
        ...(servings === undefined ? {} : { servings }),
        ...(notes === undefined ? {} : { notes }),
      }),
    [store],
  );
}

/** Deletes the menu row alone; its entries stay as they are. */
export function useDeleteMenu(menuId: MenuId): () => void {
  const store = useQuenli<AppSchema>();
  return useCallback(() => void store.update("menus", { id: menuId, isDeleted: 1 }), [store, menuId]);
}

// The last order this page gave: entries added within one millisecond still sort in the order of adding.
const lastSortOrder = perStore(() => ({ value: 0 }));

export type NewMenuItem = {
  readonly menuId: MenuId;
  readonly recipeId: RecipeId;
  readonly course: string;
  readonly servings?: number;
  readonly notes?: string;
};

export function addMenuItem(store: AppStore, item: NewMenuItem): MenuItemId {
  const last = lastSortOrder(store);
  const order = Math.max(Date.now(), last.value + 1);
  const inserted = store.insert("menuItems", {
    menuId: item.menuId,
    recipeId: item.recipeId,
    course: item.course,
    servings: item.servings === undefined ? null : String(item.servings),
    notes: keptText(item.notes),
    sortOrder: String(order),
  });
  if (!inserted.ok) throw new Error(addMenuItemFailedMessage);
  last.value = order;
  return inserted.value.id;
}

export function useAddMenuItem(): (menuId: MenuId, recipeId: RecipeId, course: string, servings?: number, notes?: string) => MenuItemId {
  const store = useQuenli<AppSchema>();
  return useCallback(
    (menuId: MenuId, recipeId: RecipeId, course: string, servings?: number, notes?: string) =>
      addMenuItem(store, {
        menuId,
        recipeId,
        course,
        ...(servings === undefined ? {} : { servings }),
        ...(notes === undefined ? {} : { notes }),
      }),
    [store],
  );
}

export function useRemoveMenuItem(): (entryId: MenuItemId) => void {
  const store = useQuenli<AppSchema>();
  return useCallback((entryId: MenuItemId) => void store.update("menuItems", { id: entryId, isDeleted: 1 }), [store]);
}
