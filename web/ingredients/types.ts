import type { SiUnit, UnitCategory } from "./units.ts";

/** One ingredient line read as quantity, unit and name. An absent field means "unknown". */
export type ParsedIngredient = {
  quantity?: number;
  /** The lower bound when the amount is a range ("3-4", "3 to 4", "3 or 4"); `quantity` is the upper one. */
  quantityLower?: number;
  /** `quantity` times the unit's factor, in `unitSI`. */
  quantitySI?: number;
  /** A canonical unit, "to-taste", or a written form that names no canonical unit. */
  unit?: string;
  unitSI?: SiUnit;
  unitCategory?: UnitCategory;
  name: string;
  /** What followed the first comma of the name part, such as a cutting instruction. */
  description?: string;
  /** The line as given, trimmed. */
  original: string;
  /** Other ingredients offered with " / " or " or "; never empty when present. */
  alternatives?: string[];
  /** Notes from parentheses and underscores, joined by "; ". */
  notes?: string;
};
