// The meal plan's day views: a calendar cell, the day detail, the phone's day
// panel, and one planned meal's row.

import { Suspense, type KeyboardEvent, type MouseEvent } from "react";
import { CalendarIcon, Plus, Trash2 } from "lucide-react";
import { Badge, Button, cn } from "../foundation/index.ts";
import { useRecipe } from "../../model/recipes.ts";
import { MEAL_TYPES, type MealPlanItemId, type MealType, type RecipeId } from "../../model/schema.ts";
import { isToday, longDayText, monthDayText, weekdayShortDayText, weekdayText } from "./days.ts";
import type { PlannedMeal } from "./meal-plan-data.ts";
import { MEAL_TYPE_STYLES, mealTypeStyle, type MealTypeStyle } from "./meal-type-styles.ts";

export const CELL_MEALS = 5;

/** The day's meals of known types by type, in the types' order; within a type, as given. */
export function mealsByType(meals: readonly PlannedMeal[]): [MealType, PlannedMeal[]][] {
  return MEAL_TYPES.map((type): [MealType, PlannedMeal[]] => [type, meals.filter((meal) => meal.mealType === type)]).filter(
    ([, list]) => list.length > 0,
  );
}

// A full cell's heights in px, as its classes draw them: 4 px padding above and
// below, the 24 px day row, 2 px gaps between the rows, meals of 16 px 1 px apart,
// and the 16 px "+n more" badge.
const CELL_FRAME = 4 + 24 + 2 + 4;
const MEAL_HEIGHT = 16;
const MEAL_GAP = 1;
const MORE_HEIGHT = 2 + 16;
/** The least height of a full cell: one meal and the badge. */
export const CELL_MIN_HEIGHT = CELL_FRAME + MEAL_HEIGHT + MORE_HEIGHT;

const mealsHeight = (count: number) => (count === 0 ? 0 : count * MEAL_HEIGHT + (count - 1) * MEAL_GAP);

/**
 * The meals a full cell of `height` px lists, at most five, and how many more it
 * has; a cell too short for them all lists fewer, leaving room for "+n more".
 * Other types are neither shown nor counted.
 */
export function cellMeals(meals: readonly PlannedMeal[], height = Infinity): { readonly shown: PlannedMeal[]; readonly more: number } {
  const known = mealsByType(meals).flatMap(([, list]) => list);
  const room = height - CELL_FRAME;
  let count = Math.min(CELL_MEALS, known.length);
  while (count > 0 && mealsHeight(count) + (count < known.length ? MORE_HEIGHT : 0) > room) count--;
  return { shown: known.slice(0, count), more: known.length - count };
}

const styleOf = (meal: PlannedMeal): MealTypeStyle => mealTypeStyle(meal.mealType);

// Hover-only controls stay visible where there is no hover (touch screens).
const onHover = "pointer-fine:opacity-0 pointer-fine:group-hover:opacity-100 focus-visible:opacity-100";

const stop = (run: () => void) => (event: MouseEvent) => {
  event.stopPropagation();
  run();
};

function DayNumber({ date, isCurrentMonth }: { readonly date: Date; readonly isCurrentMonth: boolean }) {
  const today = isToday(date);
  return (
    <span
      className={cn(
        "flex size-6 shrink-0 items-center justify-center rounded-full text-sm",
        today ? "bg-primary font-semibold text-primary-foreground" : !isCurrentMonth && "text-muted-foreground",
      )}
    >
      {date.getDate()}
    </span>
  );
}

export type DayCellProps = {
  readonly date: Date;
  readonly isCurrentMonth: boolean;
  readonly meals: readonly PlannedMeal[];
  readonly onAddClick: () => void;
  readonly onDeleteMeal: (mealId: MealPlanItemId) => void;
  readonly compact: boolean;
  readonly onDayClick: () => void;
  /** A full cell's drawn height in px, when known: meals that do not fit it are counted in "+n more". */
  readonly height?: number;
};

export function DayCell({ date, isCurrentMonth, meals, onAddClick, onDeleteMeal, compact, onDayClick, height }: DayCellProps) {
  if (compact) {
    const types = mealsByType(meals).map(([type]) => type);
    return (
      <button
        type="button"
        aria-label={longDayText(date)}
        onClick={onDayClick}
        className={cn("flex size-full flex-col items-center justify-center gap-1", !isCurrentMonth && "opacity-30")}
      >
        <DayNumber date={date} isCurrentMonth={isCurrentMonth} />
        <span className="flex h-1.5 gap-0.5">
          {types.map((type) => (
            <span
              key={type}
              data-meal-dot={type}
              className={cn("size-1.5 rounded-full border border-current", MEAL_TYPE_STYLES[type].bgColor, MEAL_TYPE_STYLES[type].color)}
            />
          ))}
        </span>
      </button>
    );
  }
  const { shown, more } = cellMeals(meals, height);
  const open = (event: KeyboardEvent) => {
    if (event.key === "Enter" && event.target === event.currentTarget) onDayClick();
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-slot="day-cell"
      aria-label={longDayText(date)}
      onClick={onDayClick}
      onKeyDown={open}
      className={cn(
        "group flex min-h-0 cursor-pointer flex-col gap-0.5 overflow-hidden p-1 outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset",
        isCurrentMonth ? "bg-card" : "bg-muted",
        isToday(date) && "ring-2 ring-primary ring-inset",
      )}
    >
      <div className="flex items-center justify-between">
        <DayNumber date={date} isCurrentMonth={isCurrentMonth} />
        <Button variant="ghost" size="icon-sm" aria-label="Add meal" className={cn("hidden size-6 lg:flex", onHover)} onClick={stop(onAddClick)}>
          <Plus />
        </Button>
      </div>
      <ul className="flex min-w-0 flex-col gap-px text-[11px] leading-3.5">
        {shown.map((meal) => {
          const style = styleOf(meal);
          return (
            <li key={meal.id} className={cn("group/meal flex min-w-0 items-center gap-1 rounded px-1 py-px", style.bgColor)}>
              <span className={cn("font-bold", style.color)}>{style.label}</span>
              <span className="min-w-0 flex-1 truncate">{meal.recipeName}</span>
              <button
                type="button"
                aria-label="Remove meal"
                onClick={stop(() => onDeleteMeal(meal.id))}
                className="hidden shrink-0 text-muted-foreground opacity-0 group-hover/meal:opacity-100 hover:text-destructive focus-visible:opacity-100 lg:block"
              >
                <Trash2 className="size-3" />
              </button>
            </li>
          );
        })}
      </ul>
      {more > 0 && (
        <button type="button" onClick={stop(onDayClick)} className="flex self-start">
          <Badge variant="secondary" className="px-1.5 py-0 text-[10px] leading-3.5">
            +{more} more
          </Badge>
        </button>
      )}
    </div>
  );
}

export type PlannedMealRowProps = {
  readonly meal: PlannedMeal;
  readonly config: MealTypeStyle;
  readonly onDelete: () => void;
  readonly onNavigate: () => void;
};

export function PlannedMealRow({ meal, config, onDelete, onNavigate }: PlannedMealRowProps) {
  const recipe = useRecipe(meal.recipeId);
  const image = recipe?.images[0]?.image;
  return (
    <div data-slot="planned-meal" className="group flex items-center gap-2 rounded-lg p-1.5 hover:bg-secondary">
      <button type="button" onClick={onNavigate} className="flex min-w-0 flex-1 items-center gap-3 text-left">
        <span className={cn("flex size-12 shrink-0 items-center justify-center overflow-hidden rounded-md", config.bgColor)}>
          {image !== undefined ? (
            <img src={image} alt="" loading="lazy" className="size-full object-cover" />
          ) : (
            <span className={cn("text-lg font-bold", config.color)}>{config.label}</span>
          )}
        </span>
        <span className="line-clamp-2 text-sm font-medium">{meal.recipeName}</span>
      </button>
      <Button variant="ghost" size="icon-sm" aria-label="Remove meal" className={cn("text-muted-foreground/70", onHover)} onClick={onDelete}>
        <Trash2 />
      </Button>
    </div>
  );
}

type MealListProps = {
  readonly meals: readonly PlannedMeal[];
  readonly onDeleteMeal: (mealId: MealPlanItemId) => void;
  readonly onNavigateToRecipe: (recipeId: RecipeId) => void;
};

// Each row appears once its recipe has loaded, with nothing in its place before.
function MealRows({ meals, onDeleteMeal, onNavigateToRecipe }: MealListProps) {
  return meals.map((meal) => (
    <Suspense key={meal.id} fallback={null}>
      <PlannedMealRow meal={meal} config={styleOf(meal)} onDelete={() => onDeleteMeal(meal.id)} onNavigate={() => onNavigateToRecipe(meal.recipeId)} />
    </Suspense>
  ));
}

function NoMeals({ hint }: { readonly hint: string }) {
  return (
    <div className="flex flex-col items-center gap-1 py-8 text-center">
      <span className="mb-2 flex size-16 items-center justify-center rounded-full bg-muted">
        <CalendarIcon aria-hidden className="size-7 text-muted-foreground" />
      </span>
      <p className="font-medium">No meals planned</p>
      <p className="text-sm text-muted-foreground">{hint}</p>
    </div>
  );
}

export type DayDetailProps = MealListProps & { readonly date: Date; readonly onAddClick: () => void };

export function DayDetail({ date, meals, onAddClick, onDeleteMeal, onNavigateToRecipe }: DayDetailProps) {
  const groups = mealsByType(meals);
  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="border-b p-4 pt-[calc(1rem+var(--safe-top))]">
        <p className="text-xs font-medium tracking-widest text-muted-foreground uppercase">{weekdayText(date)}</p>
        <p className="font-serif text-2xl font-bold">{monthDayText(date)}</p>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto p-4">
        {groups.length === 0 ? (
          <NoMeals hint="Add a recipe to get started" />
        ) : (
          <div className="flex flex-col gap-4">
            {groups.map(([type, list]) => (
              <section key={type} aria-label={type} className="flex flex-col gap-1">
                <h3 className="text-xs font-medium text-muted-foreground uppercase">{type}</h3>
                <MealRows meals={list} onDeleteMeal={onDeleteMeal} onNavigateToRecipe={onNavigateToRecipe} />
              </section>
            ))}
          </div>
        )}
      </div>
      <footer className="border-t p-4">
        <Button className="w-full" onClick={onAddClick}>
          <Plus />
          Add Recipe
        </Button>
      </footer>
    </div>
  );
}

export type MobileDayPanelProps = MealListProps & { readonly date: Date; readonly onAddClick: () => void };

/** The phone's panel under the month grid; meals in the order given. */
export function MobileDayPanel({ date, meals, onAddClick, onDeleteMeal, onNavigateToRecipe }: MobileDayPanelProps) {
  return (
    <section aria-label="Day" className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <h2 className="font-serif text-lg font-semibold">{weekdayShortDayText(date)}</h2>
        <Button size="sm" onClick={onAddClick}>
          <Plus />
          Add
        </Button>
      </div>
      {meals.length === 0 ? (
        <NoMeals hint="Tap a day above, then add a recipe" />
      ) : (
        <div className="flex flex-col gap-1">
          <MealRows meals={meals} onDeleteMeal={onDeleteMeal} onNavigateToRecipe={onNavigateToRecipe} />
        </div>
      )}
    </section>
  );
}
