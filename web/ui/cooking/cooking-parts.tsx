// The pieces of the cooking screen around the step: the timers bar, the
// servings control and the ingredient checklist with its count.
import { CheckIcon, ClockIcon, MinusIcon, PauseIcon, PlayIcon, PlusIcon, RotateCcwIcon, XIcon } from "lucide-react";
import { Badge } from "../foundation/badge.tsx";
import { Button } from "../foundation/button.tsx";
import { cn } from "../foundation/cn.ts";
import { checkedSummary, servingsBadge, type ChecklistLine } from "./cooking-recipe.ts";
import type { CookingTimer } from "./timer-list.ts";
import { formatTimer } from "./timers.ts";

export type TimersBarProps = {
  readonly timers: readonly CookingTimer[];
  readonly onPause: (id: string) => void;
  readonly onReset: (id: string) => void;
  readonly onDismiss: (id: string) => void;
};

export function TimersBar({ timers, onPause, onReset, onDismiss }: TimersBarProps) {
  if (timers.length === 0) return null;
  return (
    <div data-slot="cooking-timers" className="scrollbar-hide flex shrink-0 gap-2 overflow-x-auto border-b px-4 py-2">
      {timers.map((timer) => (
        <div
          key={timer.id}
          data-slot="cooking-timer"
          data-finished={timer.isFinished || undefined}
          className={cn(
            "flex shrink-0 items-center gap-2 rounded-full border py-1 pr-1 pl-3 text-sm",
            timer.isFinished ? "animate-pulse border-destructive bg-destructive text-destructive-foreground" : "bg-secondary text-secondary-foreground",
          )}
        >
          <ClockIcon className="size-4 shrink-0" aria-hidden />
          <span className="max-w-40 truncate">{timer.label}</span>
          <span data-slot="cooking-timer-time" className="font-mono font-semibold tabular-nums">
            {formatTimer(timer.remainingSeconds)}
          </span>
          {timer.isFinished ? (
            <Button variant="ghost" size="icon-sm" className="size-7 rounded-full hover:bg-white/20" aria-label="Dismiss timer" onClick={() => onDismiss(timer.id)}>
              <XIcon />
            </Button>
          ) : (
            <>
              <Button variant="ghost" size="icon-sm" className="size-7 rounded-full" aria-label={timer.isRunning ? "Pause timer" : "Resume timer"} onClick={() => onPause(timer.id)}>
                {timer.isRunning ? <PauseIcon /> : <PlayIcon />}
              </Button>
              <Button variant="ghost" size="icon-sm" className="size-7 rounded-full" aria-label="Reset timer" onClick={() => onReset(timer.id)}>
                <RotateCcwIcon />
              </Button>
            </>
          )}
        </div>
      ))}
    </div>
  );
}

export type ServingsControlProps = { readonly base: number; readonly target: number; readonly onTarget: (target: number) => void };

export function ServingsControl({ base, target, onTarget }: ServingsControlProps) {
  if (base <= 0) return null;
  return (
    <div data-slot="cooking-servings" className="flex flex-wrap items-center gap-2 text-sm">
      <span className="text-muted-foreground">Servings:</span>
      <Button variant="outline" size="icon-sm" className="size-7" aria-label="Decrease servings" onClick={() => onTarget(Math.max(1, target - 1))}>
        <MinusIcon />
      </Button>
      <span data-slot="cooking-servings-target" className="min-w-6 text-center font-semibold tabular-nums">
        {target}
      </span>
      <Button variant="outline" size="icon-sm" className="size-7" aria-label="Increase servings" onClick={() => onTarget(target + 1)}>
        <PlusIcon />
      </Button>
      {target !== base && <Badge variant="secondary">{servingsBadge(base, target)}</Badge>}
    </div>
  );
}

export type ChecklistProps = {
  readonly lines: readonly ChecklistLine[];
  readonly checked: ReadonlySet<string>;
  readonly onToggle: (id: string) => void;
};

export function ChecklistCount({ lines, checked }: Omit<ChecklistProps, "onToggle">) {
  return (
    <p data-slot="cooking-checked-count" className="text-sm text-muted-foreground tabular-nums">
      {checkedSummary(checked, lines)}
    </p>
  );
}

export function IngredientChecklist({ lines, checked, onToggle }: ChecklistProps) {
  return (
    <ul data-slot="cooking-checklist" className="flex flex-col gap-1">
      {lines.map((line) => {
        const done = checked.has(line.id);
        return (
          <li key={line.id}>
            <button
              type="button"
              aria-pressed={done}
              className="flex w-full items-start gap-3 rounded-md px-2 py-2 text-left text-sm hover:bg-secondary/60"
              onClick={() => onToggle(line.id)}
            >
              <span
                aria-hidden
                className={cn(
                  "mt-0.5 flex size-4 shrink-0 items-center justify-center rounded-[4px] border",
                  done ? "border-primary bg-primary text-primary-foreground" : "border-input bg-background",
                )}
              >
                {done && <CheckIcon className="size-3" />}
              </span>
              <span className={cn(done && "text-muted-foreground line-through")}>{line.text}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
