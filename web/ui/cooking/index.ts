export type { IngredientEntry, IngredientMention, MethodStep, StepSegment, TimerMatch } from "./types.ts";
export { EQUIPMENT_WORDS, IRREGULAR_WORD_FORMS, MENTION_STOP_WORDS } from "./words.ts";
export { splitMethodSteps, type HtmlParser } from "./steps.ts";
export { TIMER_PATTERN, detectTimers, formatTimer } from "./timers.ts";
export {
  buildPhrasePattern,
  detectIngredientMentions,
  escapeRegExp,
  STEP_UNIT_WORD_PATTERN,
  hasQuantityBefore,
  ingredientCoreTokens,
  isNearEquipmentWord,
  spansOverlap,
  wordVariants,
  type Span,
} from "./mentions.ts";
export { segmentStep } from "./segments.ts";
export { methodSearchText, orderIngredientsByMention, parseServingsCount, scaleIngredientLine } from "./servings.ts";
export { CookingMode, type CookingModeProps } from "./cooking-mode.tsx";
export { StepText, TimerChip, IngredientMentionChip } from "./step-text.tsx";
export { useCookingTimers, type CookingTimers } from "./use-cooking-timers.ts";
export type { CookingTimer } from "./timer-list.ts";
export { useWakeLock } from "./use-wake-lock.ts";
export { COOKING_INLINE_UNITS_KEY, getCookingInlineUnits, setCookingInlineUnits } from "./inline-units.ts";
