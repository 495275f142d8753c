// The letter and colours of each meal type; a type outside the list looks like dinner.
import type { MealType } from "../../model/schema.ts";

export type MealTypeStyle = { readonly label: string; readonly color: string; readonly bgColor: string };

export const MEAL_TYPE_STYLES: Readonly<Record<MealType, MealTypeStyle>> = {
  breakfast: { label: "B", color: "text-meal-breakfast", bgColor: "bg-meal-breakfast-bg" },
  lunch: { label: "L", color: "text-meal-lunch", bgColor: "bg-meal-lunch-bg" },
  dinner: { label: "D", color: "text-meal-dinner", bgColor: "bg-meal-dinner-bg" },
  snack: { label: "S", color: "text-meal-snack", bgColor: "bg-meal-snack-bg" },
};

export const isMealType = (type: string): type is MealType => Object.hasOwn(MEAL_TYPE_STYLES, type);

export const mealTypeStyle = (type: string): MealTypeStyle => (isMealType(type) ? MEAL_TYPE_STYLES[type] : MEAL_TYPE_STYLES.dinner);

/** A type as the selects show it: "dinner" as "Dinner". */
export const capitalised = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);
