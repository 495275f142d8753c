// A step's text with its time phrases as timer chips and the recipe's
// ingredients as amber chips. A tap on a chip is the chip's alone: it never
// reaches the step area behind it.
import { useMemo, type MouseEvent } from "react";
import { ClockIcon } from "lucide-react";
import { cn } from "../foundation/cn.ts";
import { mentionChipText } from "./cooking-recipe.ts";
import { segmentStep } from "./segments.ts";
import type { IngredientMention, MethodStep } from "./types.ts";

const chipClasses =
  "mx-0.5 inline-flex items-center gap-1 rounded-full px-2.5 py-0.5 align-baseline leading-normal transition-colors cursor-pointer";

const onlyHere = (action: () => void) => (event: MouseEvent) => {
  event.stopPropagation();
  action();
};

export type TimerChipProps = { readonly text: string; readonly seconds: number; readonly onStart: () => void };

export function TimerChip({ text, seconds, onStart }: TimerChipProps) {
  return (
    <button
      type="button"
      data-slot="timer-chip"
      data-seconds={seconds}
      className={cn(chipClasses, "bg-primary/10 text-primary hover:bg-primary/20")}
      onClick={onlyHere(onStart)}
    >
      <ClockIcon className="size-[0.8em] shrink-0" aria-hidden />
      {text}
    </button>
  );
}

export type IngredientMentionChipProps = {
  readonly ingredient: IngredientMention;
  readonly showUnits: boolean;
  readonly scalingRatio: number;
  readonly onToggle: () => void;
};

export function IngredientMentionChip({ ingredient, showUnits, scalingRatio, onToggle }: IngredientMentionChipProps) {
  return (
    <button
      type="button"
      data-slot="ingredient-chip"
      className={cn(chipClasses, "bg-amber-100 text-amber-900 ring-1 ring-amber-300/70 hover:bg-amber-200")}
      onClick={onlyHere(onToggle)}
    >
      {mentionChipText(ingredient, showUnits, scalingRatio)}
    </button>
  );
}

export type StepTextProps = {
  readonly step: MethodStep;
  readonly detectedIngredients: readonly IngredientMention[];
  readonly showUnits: boolean;
  readonly scalingRatio: number;
  readonly onStartTimer: (label: string, seconds: number) => void;
  readonly onToggleIngredient: (ingredientId: string) => void;
};

export function StepText({ step, detectedIngredients, showUnits, scalingRatio, onStartTimer, onToggleIngredient }: StepTextProps) {
  const segments = useMemo(() => segmentStep(step, detectedIngredients), [step, detectedIngredients]);
  const only = segments[0];
  if (segments.length === 1 && only?.type === "text") return <>{only.content}</>;
  return (
    <>
      {segments.map((segment, i) => {
        switch (segment.type) {
          case "text":
            return <span key={i}>{segment.content}</span>;
          case "timer":
            return (
              <TimerChip key={i} text={segment.content} seconds={segment.seconds} onStart={() => onStartTimer(segment.content, segment.seconds)} />
            );
          case "ingredient":
            return (
              <IngredientMentionChip
                key={i}
                ingredient={segment.ingredient}
                showUnits={showUnits}
                scalingRatio={scalingRatio}
                onToggle={() => onToggleIngredient(segment.ingredient.ingredientId)}
              />
            );
        }
      })}
    </>
  );
}
