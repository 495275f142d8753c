import type { ParsedIngredient } from "../../ingredients/index.ts";

/** A time phrase in a step; positions are into the step text, end exclusive. */
export type TimerMatch = {
  text: string;
  /** Always above 0. */
  seconds: number;
  startIndex: number;
  endIndex: number;
};

export type MethodStep = {
  /** 0-based position in the method. */
  index: number;
  text: string;
  timers: TimerMatch[];
};

/** One ingredient line offered to the mention finder. */
export type IngredientEntry = {
  id: string;
  parsed: ParsedIngredient;
  /** The lower bound when the line's amount is a range ("4-6 eggs"); `parsed.quantity` is the upper. */
  quantityLower?: number;
};

export type IngredientMention = {
  /** The step text covered. */
  text: string;
  ingredientId: string;
  ingredientName: string;
  quantity?: number;
  /** The lower bound when the line's amount is a range. */
  quantityLower?: number;
  unit?: string;
  /** The step states an amount right before the mention ("2 cups of flour"). */
  hasQuantityInStep: boolean;
  startIndex: number;
  endIndex: number;
};

export type StepSegment =
  | { type: "text"; content: string }
  | { type: "timer"; content: string; seconds: number }
  | { type: "ingredient"; content: string; ingredient: IngredientMention };
