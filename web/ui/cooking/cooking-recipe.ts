// What cooking mode shows of a recipe, worked out once per change of the recipe
// (steps, their mentions, the checklist order, the base servings) or of the
// servings (the checklist's lines), never per redraw. A step's mentions are
// found when the step is first shown (or is next to the one shown) and kept:
// the mention finder is the costly part, and a long method should open at once.
import { formatQuantityIn, parseIngredient, pluralizeUnit } from "../../ingredients/index.ts";
import { detectIngredientMentions } from "./mentions.ts";
import { orderIngredientsByMention, parseServingsCount, scaleIngredientLine } from "./servings.ts";
import { splitMethodSteps, type HtmlParser } from "./steps.ts";
import type { IngredientEntry, IngredientMention, MethodStep } from "./types.ts";

export type CookingLine = { readonly id: string; readonly item: string };

export type CookingRecipeInput = {
  readonly method: string | null;
  readonly servings: string | null;
  readonly ingredients: readonly CookingLine[];
};

export type CookingRecipe = {
  readonly steps: readonly MethodStep[];
  /** The mentions of a step, by its index; found on first asking, then kept. */
  readonly mentionsOf: (index: number) => readonly IngredientMention[];
  /** Every line, in the order the method first mentions them. */
  readonly checklist: readonly CookingLine[];
  /** 0 when the servings text holds no number. */
  readonly baseServings: number;
};

/** A line for the mention finder, with the lower bound of an amount that is a range. */
function ingredientEntry(line: CookingLine): IngredientEntry {
  const parsed = parseIngredient(line.item);
  const lower = parsed.quantityLower;
  return lower === undefined ? { id: line.id, parsed } : { id: line.id, parsed, quantityLower: lower };
}

export function cookingRecipe(recipe: CookingRecipeInput, parser?: HtmlParser): CookingRecipe {
  const method = recipe.method ?? "";
  const steps = splitMethodSteps(method, parser);
  const entries: IngredientEntry[] = recipe.ingredients
    .map((line) => ingredientEntry(line))
    .filter((entry) => entry.parsed.name.length > 1);
  const found: (readonly IngredientMention[] | undefined)[] = [];
  const mentionsOf = (index: number): readonly IngredientMention[] => {
    const step = steps[index];
    if (step === undefined) return [];
    return (found[index] ??= detectIngredientMentions(step.text, entries));
  };
  return {
    steps,
    mentionsOf,
    checklist: orderIngredientsByMention(recipe.ingredients, method),
    baseServings: parseServingsCount(recipe.servings) ?? 0,
  };
}

export const DEFAULT_TARGET_SERVINGS = 4;

export const initialTargetServings = (base: number): number => (base > 0 ? base : DEFAULT_TARGET_SERVINGS);

export const scalingRatio = (base: number, target: number): number => (base <= 0 || base === target ? 1 : target / base);

export type ChecklistLine = { readonly id: string; readonly text: string };

/** The checklist's texts: as written at ratio 1, else scaled to the target servings. */
export function checklistLines(checklist: readonly CookingLine[], base: number, target: number): ChecklistLine[] {
  const scale = scalingRatio(base, target) !== 1;
  return checklist.map((line) => ({ id: line.id, text: scale ? scaleIngredientLine(line.item, base, target) : line.item }));
}

const UNITS_NOT_SHOWN: ReadonlySet<string> = new Set(["to-taste", "as-needed"]);

/**
 * An ingredient chip's text: the mention, with the line's scaled amount and unit
 * before it when the setting is on and the step does not state an amount itself.
 */
export function mentionChipText(mention: IngredientMention, showUnits: boolean, ratio: number): string {
  const { quantity, quantityLower, unit } = mention;
  if (!showUnits || mention.hasQuantityInStep || quantity === undefined || quantity === 0) return mention.text;
  const upper = formatQuantityIn(quantity * ratio, unit);
  // A range keeps both bounds, and the unit follows the amount shown ("8–12", "2 cans").
  const parts = [quantityLower === undefined ? upper : `${formatQuantityIn(quantityLower * ratio, unit)}–${upper}`];
  if (unit !== undefined && unit !== "" && !UNITS_NOT_SHOWN.has(unit)) parts.push(pluralizeUnit(unit, quantity * ratio));
  parts.push(mention.text);
  return parts.join(" ");
}

export const servingsBadge = (base: number, target: number): string => `${base}x → ${target}x`;

export const checkedSummary = (checked: ReadonlySet<string>, lines: readonly { readonly id: string }[]): string =>
  `${lines.filter((line) => checked.has(line.id)).length}/${lines.length} done`;
