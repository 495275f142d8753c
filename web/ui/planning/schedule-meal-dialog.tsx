// Puts one recipe on the meal plan: a meal type and a day, filed under the
// plan of the day's month (made on the spot when the month has none).

import { Suspense, useId, useState, useTransition, type ReactNode } from "react";
import { CalendarIcon } from "lucide-react";
import { Calendar } from "../foundation/calendar.tsx";
import { Button, Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, toast } from "../foundation/index.ts";
import { MEAL_TYPES, type RecipeId } from "../../model/schema.ts";
import { longDayText, toDateKey, today } from "./days.ts";
import { useAddMealPlanItem, useMonthPlan } from "./meal-plan-data.ts";
import { capitalised } from "./meal-type-styles.ts";
import { ResponsiveDialog } from "./responsive-dialog.tsx";

export type ScheduleMealDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly recipeId: RecipeId;
  readonly recipeName: string;
};

export const SCHEDULE_TITLE = "Schedule on Meal Plan";
export const scheduleDescription = (recipeName: string) => `Add \u201c${recipeName}\u201d to your meal plan`;
export const scheduledToast = (recipeName: string, mealType: string) => `Scheduled "${recipeName}" for ${mealType}`;

export function ScheduleMealDialog({ open, onOpenChange, recipeId, recipeName }: ScheduleMealDialogProps) {
  // Kept while the caller keeps the dialog mounted, so a reopening starts where the last one ended.
  const [day, setDay] = useState<Date | undefined>(() => today());
  const [mealType, setMealType] = useState<string>("dinner");
  return (
    <ResponsiveDialog
      open={open}
      onOpenChange={onOpenChange}
      title={SCHEDULE_TITLE}
      description={scheduleDescription(recipeName)}
      dialogClassName="sm:max-w-[28rem]"
    >
      {/* The first opening waits for the month's plan lookup. */}
      <Suspense fallback={<div className="h-96" />}>
        <div className="px-4 md:px-0">
          <ScheduleBody
            day={day}
            onDayChange={setDay}
            mealType={mealType}
            onMealTypeChange={setMealType}
            recipeId={recipeId}
            recipeName={recipeName}
            onDone={() => onOpenChange(false)}
          />
        </div>
      </Suspense>
    </ResponsiveDialog>
  );
}

type ScheduleBodyProps = {
  readonly day: Date | undefined;
  readonly onDayChange: (day: Date | undefined) => void;
  readonly mealType: string;
  readonly onMealTypeChange: (mealType: string) => void;
  readonly recipeId: RecipeId;
  readonly recipeName: string;
  readonly onDone: () => void;
};

function ScheduleBody({ day, onDayChange, mealType, onMealTypeChange, recipeId, recipeName, onDone }: ScheduleBodyProps): ReactNode {
  const selectId = useId();
  // The month's plan is looked up for the chosen day (today's month while none is chosen).
  const month = day ?? today();
  const plan = useMonthPlan(month.getFullYear(), month.getMonth());
  const addMeal = useAddMealPlanItem();
  // A day in another month loads that month's plan; until it is there the old view stays.
  const [pending, startTransition] = useTransition();

  const schedule = () => {
    if (day === undefined) return;
    addMeal(plan.ensure(), recipeId, toDateKey(day), mealType);
    toast.success(scheduledToast(recipeName, mealType), { description: longDayText(day) });
    onDone();
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-2">
        <Label htmlFor={selectId}>Meal Type</Label>
        <Select value={mealType} onValueChange={onMealTypeChange}>
          <SelectTrigger id={selectId} className="w-full">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {MEAL_TYPES.map((type) => (
              <SelectItem key={type} value={type}>
                {capitalised(type)}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>
      <div className="flex justify-center">
        <Calendar
          mode="single"
          selected={day}
          onSelect={(next) => startTransition(() => onDayChange(next === undefined ? undefined : today(next)))}
          defaultMonth={day}
          weekStartsOn={0}
          className="rounded-md border"
        />
      </div>
      <Button className="w-full" disabled={day === undefined || pending} onClick={schedule}>
        <CalendarIcon />
        Schedule
      </Button>
    </div>
  );
}
