export {
  FRACTION_GLYPHS,
  FRACTION_VALUES,
  METRIC_UNIT_PREFIXES,
  UNITS,
  UNIT_ALIASES,
  normalizeUnit,
  toSI,
  type CanonicalUnit,
  type FractionGlyph,
  type SiQuantity,
  type SiUnit,
  type UnitCategory,
  type UnitInfo,
} from "./units.ts";
export type { ParsedIngredient } from "./types.ts";
export { parseIngredient, parseQuantityRange, parseUnit } from "./parse.ts";
export * from "./normalize.ts";
export * from "./grouping.ts";
export * from "./quantity.ts";
export { isWhiteSpace, pattern, remembered, trimSpace, words } from "./text.ts";
export * from "./aisles.ts";
