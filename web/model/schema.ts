// The application's sixteen tables, their id types and the fixed vocabularies.
// The store creates and upgrades the tables in the order of `appSchema`.

import {
  NonEmptyString1000,
  Number,
  SqliteBoolean,
  String,
  nullOr,
  tableIdType,
  type InferType,
} from "../store/core/index.ts";

export const ImageId = tableIdType("Image");
export type ImageId = InferType<typeof ImageId>;
export const RecipeId = tableIdType("Recipe");
export type RecipeId = InferType<typeof RecipeId>;
export const IngredientId = tableIdType("Ingredient");
export type IngredientId = InferType<typeof IngredientId>;
export const RecipeTagId = tableIdType("RecipeTag");
export type RecipeTagId = InferType<typeof RecipeTagId>;
export const GroceryListId = tableIdType("GroceryList");
export type GroceryListId = InferType<typeof GroceryListId>;
export const GroceryItemId = tableIdType("GroceryItem");
export type GroceryItemId = InferType<typeof GroceryItemId>;
export const IngredientMappingId = tableIdType("IngredientMapping");
export type IngredientMappingId = InferType<typeof IngredientMappingId>;
export const AisleConfigId = tableIdType("AisleConfig");
export type AisleConfigId = InferType<typeof AisleConfigId>;
export const MealPlanId = tableIdType("MealPlan");
export type MealPlanId = InferType<typeof MealPlanId>;
export const MealPlanItemId = tableIdType("MealPlanItem");
export type MealPlanItemId = InferType<typeof MealPlanItemId>;
export const MenuId = tableIdType("Menu");
export type MenuId = InferType<typeof MenuId>;
export const MenuItemId = tableIdType("MenuItem");
export type MenuItemId = InferType<typeof MenuItemId>;
export const CollectionId = tableIdType("Collection");
export type CollectionId = InferType<typeof CollectionId>;
export const CollectionItemId = tableIdType("CollectionItem");
export type CollectionItemId = InferType<typeof CollectionItemId>;
export const CategoryId = tableIdType("Category");
export type CategoryId = InferType<typeof CategoryId>;
export const RecipeCategoryId = tableIdType("RecipeCategory");
export type RecipeCategoryId = InferType<typeof RecipeCategoryId>;

// Validating conversions throw the store's id error; unchecked ones only retype
// a text the caller already holds as an id (a row, a route parameter, a prop).
export const parseImageId = (text: string): ImageId => ImageId.orThrow(text);
export const parseRecipeTagId = (text: string): RecipeTagId => RecipeTagId.orThrow(text);
export const asRecipeId = (text: string) => text as RecipeId;
export const asGroceryListId = (text: string) => text as GroceryListId;
export const asGroceryItemId = (text: string) => text as GroceryItemId;
export const asIngredientMappingId = (text: string) => text as IngredientMappingId;
export const asMealPlanId = (text: string) => text as MealPlanId;
export const asMealPlanItemId = (text: string) => text as MealPlanItemId;
export const asMenuId = (text: string) => text as MenuId;
export const asMenuItemId = (text: string) => text as MenuItemId;
export const asCollectionId = (text: string) => text as CollectionId;
export const asCategoryId = (text: string) => text as CategoryId;

const text = String;
const optionalText = nullOr(String);

export const appSchema = {
  images: {
    id: ImageId,
    relation: NonEmptyString1000,
    relationId: NonEmptyString1000,
    image: text,
    sortOrder: nullOr(Number),
  },
  recipes: {
    id: RecipeId,
    title: NonEmptyString1000,
    description: optionalText,
    method: text,
    rating: Number,
    url: optionalText,
    prepTime: optionalText,
    cookTime: optionalText,
    totalTime: optionalText,
    servings: optionalText,
  },
  ingredients: {
    id: IngredientId,
    recipeId: RecipeId,
    item: NonEmptyString1000,
    position: optionalText,
  },
  recipeTags: {
    id: RecipeTagId,
    recipeId: RecipeId,
    tag: NonEmptyString1000,
    position: optionalText,
  },
  groceryLists: {
    id: GroceryListId,
    name: NonEmptyString1000,
    notes: optionalText,
  },
  groceryItems: {
    id: GroceryItemId,
    groceryListId: GroceryListId,
    item: NonEmptyString1000,
    normalizedItem: optionalText,
    quantity: optionalText,
    unit: optionalText,
    amount: optionalText,
    aisle: optionalText,
    isChecked: SqliteBoolean,
    recipeId: optionalText,
    recipeName: optionalText,
  },
  ingredientMappings: {
    id: IngredientMappingId,
    normalizedName: NonEmptyString1000,
    displayName: NonEmptyString1000,
    aisle: NonEmptyString1000,
  },
  aisleConfigs: {
    id: AisleConfigId,
    name: NonEmptyString1000,
    sortOrder: NonEmptyString1000,
  },
  mealPlans: {
    id: MealPlanId,
    name: NonEmptyString1000,
    startDate: text,
    endDate: text,
    notes: optionalText,
  },
  mealPlanItems: {
    id: MealPlanItemId,
    mealPlanId: MealPlanId,
    recipeId: RecipeId,
    date: text,
    mealType: text,
    servings: optionalText,
    notes: optionalText,
  },
  menus: {
    id: MenuId,
    name: NonEmptyString1000,
    occasion: optionalText,
    date: optionalText,
    servings: optionalText,
    notes: optionalText,
  },
  menuItems: {
    id: MenuItemId,
    menuId: MenuId,
    recipeId: RecipeId,
    course: text,
    servings: optionalText,
    notes: optionalText,
    sortOrder: optionalText,
  },
  collections: {
    id: CollectionId,
    name: NonEmptyString1000,
    description: optionalText,
    coverImageId: optionalText,
    isSmart: SqliteBoolean,
    smartCriteria: optionalText,
  },
  collectionItems: {
    id: CollectionItemId,
    collectionId: CollectionId,
    recipeId: RecipeId,
    notes: optionalText,
    sortOrder: optionalText,
  },
  categories: {
    id: CategoryId,
    name: NonEmptyString1000,
    parentId: optionalText,
    sortOrder: optionalText,
    color: optionalText,
  },
  recipeCategories: {
    id: RecipeCategoryId,
    recipeId: RecipeId,
    categoryId: CategoryId,
  },
} as const;

export type AppSchema = typeof appSchema;
export type AppTable = keyof AppSchema;

export const MEAL_TYPES = ["breakfast", "lunch", "dinner", "snack"] as const;
export type MealType = (typeof MEAL_TYPES)[number];

export const MENU_COURSES = ["Appetizer", "Soup", "Salad", "Main", "Side", "Dessert", "Drink", "Other"] as const;
export type MenuCourse = (typeof MENU_COURSES)[number];

export interface DefaultAisle {
  readonly name: string;
  readonly sortOrder: number;
}

export const DEFAULT_AISLES: ReadonlyArray<DefaultAisle> = Object.freeze(
  [
    "Produce",
    "Meat",
    "Seafood",
    "Dairy",
    "Beverages",
    "Deli",
    "Snacks",
    "Cereals",
    "Pasta, Rice and Beans",
    "Canned Veges",
    "Canned and Jar Goods",
    "International Cuisine",
    "Sauces and Condiments",
    "Baking Goods",
    "Oils and Dressings",
    "Spices and Seasonings",
    "Bakery",
    "Breads",
    "Cleaning Supplies",
    "Home and Garden",
    "Pet Products",
    "Beer, Wine and Spirits",
    "Health and Beauty",
    "Baby Products",
    "Frozen Foods",
  ]
    .map((name, i): DefaultAisle => Object.freeze({ name, sortOrder: i + 1 }))
    .concat(Object.freeze({ name: "Miscellaneous", sortOrder: 99 })),
);

/**
 * Indexes on the link columns: the screens' correlated sub-selects (a recipe's
 * lines, tags and images; a list's items) would otherwise scan whole tables.
 * And recipes and pictures by id alone (the book read in pages, a card's picture):
 * every key leads with the owner, so a look-up by id would scan the table.
 * They are local to the device; schema upkeep keeps them because they are named here.
 */
export const appIndexes: ReadonlyArray<{ readonly name: string; readonly sql: string }> = Object.freeze(
  (
    [
      ["recipes", "id"],
      ["ingredients", "recipeId"],
      ["recipeTags", "recipeId"],
      ["images", "relationId"],
      ["images", "id"],
      ["groceryItems", "groceryListId"],
      ["mealPlanItems", "mealPlanId"],
      ["menuItems", "menuId"],
      ["collectionItems", "collectionId"],
      ["recipeCategories", "recipeId"],
      ["ingredientMappings", "normalizedName"],
    ] as const
  ).map(([table, column]) =>
    Object.freeze({ name: `${table}_${column}`, sql: `create index "${table}_${column}" on "${table}" ("${column}")` }),
  ),
);
