// The meal-plan screen: a month or a week of planned meals, a day's detail, and
// the recipe picker that puts a recipe on the selected day. Showing a month
// makes its plan; every meal is read by its date.

import { Suspense, useEffect, useLayoutEffect, useRef, useState, useTransition } from "react";
import { useNavigate } from "react-router";
import { CalendarDays, ChevronLeft, ChevronRight, Columns3, Plus, ShoppingCart, Trash2 } from "lucide-react";
import {
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  ErrorBoundary,
  Sheet,
  SheetContent,
  SheetTitle,
  cn,
  useDeviceClass,
} from "../foundation/index.ts";
import { useRecipeIds } from "../../model/recipes.ts";
import { MEAL_TYPES, type AppSchema, type MealPlanItemId, type RecipeId } from "../../model/schema.ts";
import { useQuenli } from "../../store/client/index.ts";
import {
  isInMonth,
  isSameDay,
  isToday,
  monthGridDays,
  monthKeyRange,
  monthTitle,
  nextDay,
  shortWeekdayText,
  stepMonth,
  toDateKey,
  today,
  weekDays,
  weekStart,
  weekTitle,
  weekdayShortDayText,
} from "./days.ts";
import { CELL_MIN_HEIGHT, DayCell, DayDetail, MobileDayPanel, mealsByType } from "./meal-plan-days.tsx";
import { preloadMealPlan, useAddMealPlanItem, useMealPlanItems, useMonthPlan, useRemoveMealPlanItem, type PlannedMeal } from "./meal-plan-data.ts";
import { mealTypeStyle } from "./meal-type-styles.ts";
import { RecipePickerDialog } from "./recipe-picker-dialog.tsx";
import { MealPlanToGroceryListDialog } from "./to-grocery-list-dialogs.tsx";

type View = "month" | "week";
type Month = { readonly year: number; readonly month0: number };
type DayMeals = ReadonlyMap<string, readonly PlannedMeal[]>;

const noMeals: readonly PlannedMeal[] = [];
const PHONE_WEEKDAYS = ["S", "M", "T", "W", "T", "F", "S"];

const currentMonth = (): Month => {
  const now = today();
  return { year: now.getFullYear(), month0: now.getMonth() };
};

/** A meal's recipe opens on the recipes screen. */
export const recipeLink = (recipeId: RecipeId) => `/recipes?recipeId=${encodeURIComponent(recipeId)}`;

export function MealPlanScreen() {
  return (
    <ErrorBoundary level="page">
      <MealPlans />
    </ErrorBoundary>
  );
}

function MealPlans() {
  const mobile = useDeviceClass() === "mobile";
  const navigate = useNavigate();
  const [month, setMonth] = useState<Month>(currentMonth);
  const [selected, setSelected] = useState<Date | null>(null);
  const [view, setView] = useState<View>("month");
  const [week, setWeek] = useState(() => weekStart(today()));
  const [pickerOpen, setPickerOpen] = useState(false);
  const [detailOpen, setDetailOpen] = useState(false);
  const [groceryOpen, setGroceryOpen] = useState(false);
  // Another month or week loads its meals while the current one stays shown.
  const [, startTransition] = useTransition();

  const store = useQuenli<AppSchema>();
  const range = monthKeyRange(month.year, month.month0);
  const weekRange = [toDateKey(week), toDateKey(nextDay(week, 6))] as const;
  preloadMealPlan(store, month.year, month.month0, [[range.first, range.last], weekRange]);
  const plan = useMonthPlan(month.year, month.month0);
  useEffect(() => {
    if (plan.id === null) plan.ensure();
  }, [plan]);
  const monthMeals = useMealPlanItems(range.first, range.last);
  const weekMeals = useMealPlanItems(...weekRange);
  const recipeIds = useRecipeIds();
  const addMeal = useAddMealPlanItem();
  const removeMeal = useRemoveMealPlanItem();

  const stepShownMonth = (count: number) => startTransition(() => setMonth((m) => stepMonth(m.year, m.month0, count)));
  const stepShownWeek = (count: number) => startTransition(() => setWeek((w) => nextDay(w, 7 * count)));
  const showToday = () =>
    startTransition(() => {
      setMonth(currentMonth());
      setWeek(weekStart(today()));
    });
  const openPicker = (day: Date) => {
    setSelected(day);
    setPickerOpen(true);
  };
  // Filed under the shown month's plan even for a day of a neighbouring month; reads go by date.
  const pick = (recipeId: RecipeId, type: string) => {
    if (selected !== null) addMeal(plan.ensure(), recipeId, toDateKey(selected), type);
  };
  const toRecipe = (recipeId: RecipeId) => void navigate(recipeLink(recipeId));
  const monthMealsOf = (day: Date): readonly PlannedMeal[] =>
    isInMonth(day, month.year, month.month0) ? (monthMeals.get(toDateKey(day)) ?? noMeals) : noMeals;

  return (
    <div
      className={cn(
        "flex flex-col gap-4 px-4 pb-4",
        mobile ? "min-h-full pt-[calc(0.75rem+var(--safe-top))]" : "h-full pt-[calc(1rem+var(--safe-top))]",
      )}
    >
      <header className="flex items-center justify-between gap-2">
        <h1 className="font-serif text-2xl font-bold">Meal Plans</h1>
        <div className="flex items-center gap-2">
          <div className="flex gap-0.5 rounded-md border p-0.5">
            <Button size="icon-sm" variant={view === "month" ? "default" : "ghost"} aria-label="Month view" aria-pressed={view === "month"} onClick={() => setView("month")}>
              <CalendarDays />
            </Button>
            <Button size="icon-sm" variant={view === "week" ? "default" : "ghost"} aria-label="Week view" aria-pressed={view === "week"} onClick={() => setView("week")}>
              <Columns3 />
            </Button>
          </div>
          <Button variant="outline" size="sm" aria-label="Add to Grocery List" onClick={() => setGroceryOpen(true)}>
            <ShoppingCart />
            <span className="hidden sm:inline">Add to Grocery List</span>
          </Button>
        </div>
      </header>

      {view === "month" ? (
        <MonthView
          month={month}
          mobile={mobile}
          selected={selected}
          mealsOf={monthMealsOf}
          onStep={stepShownMonth}
          onToday={showToday}
          onSelect={setSelected}
          onOpenDay={(day) => {
            setSelected(day);
            setDetailOpen(true);
          }}
          onAdd={openPicker}
          onDeleteMeal={removeMeal}
        />
      ) : (
        <WeekView
          week={week}
          mobile={mobile}
          meals={weekMeals}
          onStep={stepShownWeek}
          onToday={showToday}
          onAdd={openPicker}
          onDeleteMeal={removeMeal}
        />
      )}

      {view === "month" && mobile && (
        <MobileDayPanel
          date={selected ?? today()}
          meals={monthMealsOf(selected ?? today())}
          onAddClick={() => openPicker(selected ?? today())}
          onDeleteMeal={removeMeal}
          onNavigateToRecipe={toRecipe}
        />
      )}

      <Sheet open={detailOpen} onOpenChange={setDetailOpen}>
        <SheetContent side="right" className="w-full gap-0 p-0 sm:w-[380px] sm:max-w-[380px]">
          <SheetTitle className="sr-only">Day detail</SheetTitle>
          {selected !== null && (
            <Suspense fallback={null}>
              <DayDetail
                date={selected}
                meals={monthMealsOf(selected)}
                onAddClick={() => {
                  setDetailOpen(false);
                  setPickerOpen(true);
                }}
                onDeleteMeal={removeMeal}
                onNavigateToRecipe={toRecipe}
              />
            </Suspense>
          )}
        </SheetContent>
      </Sheet>

      {/* The shown month's meals, also while the week view is shown. */}
      <MealPlanToGroceryListDialog open={groceryOpen} onOpenChange={setGroceryOpen} startDate={range.first} endDate={range.last} />

      <RecipePickerDialog
        open={pickerOpen}
        onOpenChange={setPickerOpen}
        onSelect={pick}
        date={selected}
        allRecipeIds={recipeIds}
        mealTypes={MEAL_TYPES}
        title="Add Recipe to Meal Plan"
      />
    </div>
  );
}

type NavigationProps = {
  readonly title: string;
  readonly unit: "month" | "week";
  readonly onStep: (count: number) => void;
  readonly onToday: () => void;
};

function CalendarHeader({ title, unit, onStep, onToday }: NavigationProps) {
  return (
    <CardHeader className="flex items-center justify-between gap-2 px-4">
      <CardTitle className="font-serif text-base sm:text-lg">{title}</CardTitle>
      <div className="flex items-center gap-1">
        <Button variant="outline" size="icon-sm" aria-label={`Previous ${unit}`} onClick={() => onStep(-1)}>
          <ChevronLeft />
        </Button>
        <Button variant="outline" size="sm" onClick={onToday}>
          Today
        </Button>
        <Button variant="outline" size="icon-sm" aria-label={`Next ${unit}`} onClick={() => onStep(1)}>
          <ChevronRight />
        </Button>
      </div>
    </CardHeader>
  );
}

type MonthViewProps = {
  readonly month: Month;
  readonly mobile: boolean;
  readonly selected: Date | null;
  readonly mealsOf: (day: Date) => readonly PlannedMeal[];
  readonly onStep: (count: number) => void;
  readonly onToday: () => void;
  readonly onSelect: (day: Date) => void;
  readonly onOpenDay: (day: Date) => void;
  readonly onAdd: (day: Date) => void;
  readonly onDeleteMeal: (mealId: MealPlanItemId) => void;
};

/**
 * The drawn height of the grid's cells, measured before paint and again when the
 * grid is resized; null while no grid is drawn. Rows share the card's height, so
 * every cell has the same.
 */
function useCellHeight(rows: number, drawn: boolean) {
  const grid = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = grid.current;
    if (el === null || !drawn) return;
    const measure = () => {
      const cell = el.firstElementChild;
      if (cell !== null) setHeight(cell.getBoundingClientRect().height);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [rows, drawn]);
  return { grid, height: drawn ? height : null };
}

function MonthView({ month, mobile, selected, mealsOf, onStep, onToday, onSelect, onOpenDay, onAdd, onDeleteMeal }: MonthViewProps) {
  const days = monthGridDays(month.year, month.month0);
  const rows = days.length / 7;
  const cells = useCellHeight(rows, !mobile);
  const header = <CalendarHeader title={monthTitle(month.year, month.month0)} unit="month" onStep={onStep} onToday={onToday} />;
  // A tap on a phone selects the day; a click elsewhere also opens its detail.
  const cell = (day: Date, compact: boolean) => (
    <DayCell
      key={day.getTime()}
      compact={compact}
      date={day}
      isCurrentMonth={isInMonth(day, month.year, month.month0)}
      meals={mealsOf(day)}
      onAddClick={() => onAdd(day)}
      onDeleteMeal={onDeleteMeal}
      onDayClick={() => (compact ? onSelect : onOpenDay)(day)}
      {...(cells.height === null ? {} : { height: cells.height })}
    />
  );
  if (mobile) {
    return (
      <Card aria-label="Month" className="gap-2 border-0 py-2 shadow-none">
        {header}
        <CardContent className="px-0">
          <div className="grid grid-cols-7 pb-1 text-center text-xs font-medium text-muted-foreground">
            {PHONE_WEEKDAYS.map((letter, i) => (
              <span key={i}>{letter}</span>
            ))}
          </div>
          <div className="grid grid-cols-7">
            {days.map((day) => (
              <div
                key={day.getTime()}
                className={cn("h-12 p-0.5", selected !== null && isSameDay(day, selected) && "rounded-md bg-primary/10 ring-1 ring-primary")}
              >
                {cell(day, true)}
              </div>
            ))}
          </div>
        </CardContent>
      </Card>
    );
  }
  return (
    <Card aria-label="Month" className="min-h-0 flex-1 gap-3 overflow-hidden pt-4 pb-0">
      {header}
      <CardContent className="flex min-h-0 flex-1 flex-col px-0">
        <div className="grid grid-cols-7 border-y bg-muted text-center text-xs font-medium text-muted-foreground">
          {days.slice(0, 7).map((day) => (
            <span key={day.getDay()} className="py-1.5">
              {shortWeekdayText(day)}
            </span>
          ))}
        </div>
        {/* The rows share the card's height; a cell short of room lists fewer meals. Only a very short window scrolls. */}
        <div
          ref={cells.grid}
          className="grid min-h-0 flex-1 grid-cols-7 gap-px overflow-y-auto bg-border"
          style={{ gridTemplateRows: `repeat(${rows}, minmax(${CELL_MIN_HEIGHT}px, 1fr))` }}
        >
          {days.map((day) => cell(day, false))}
        </div>
      </CardContent>
    </Card>
  );
}

type WeekViewProps = {
  readonly week: Date;
  readonly mobile: boolean;
  readonly meals: DayMeals;
  readonly onStep: (count: number) => void;
  readonly onToday: () => void;
  readonly onAdd: (day: Date) => void;
  readonly onDeleteMeal: (mealId: MealPlanItemId) => void;
};

function WeekView({ week, mobile, meals, onStep, onToday, onAdd, onDeleteMeal }: WeekViewProps) {
  const days = weekDays(week);
  return (
    <Card aria-label="Week" className={cn("gap-3 py-4", !mobile && "min-h-0 flex-1")}>
      <CalendarHeader title={weekTitle(week)} unit="week" onStep={onStep} onToday={onToday} />
      <CardContent className={cn("px-4", mobile ? "flex flex-col gap-3" : "grid min-h-0 flex-1 grid-cols-7 gap-3 overflow-x-auto py-0.5")}>
        {days.map((day) => (
          <WeekDay key={day.getTime()} day={day} mobile={mobile} meals={meals.get(toDateKey(day)) ?? noMeals} onAdd={() => onAdd(day)} onDeleteMeal={onDeleteMeal} />
        ))}
      </CardContent>
    </Card>
  );
}

type WeekDayProps = {
  readonly day: Date;
  readonly mobile: boolean;
  readonly meals: readonly PlannedMeal[];
  readonly onAdd: () => void;
  readonly onDeleteMeal: (mealId: MealPlanItemId) => void;
};

function WeekDay({ day, mobile, meals, onAdd, onDeleteMeal }: WeekDayProps) {
  const today = isToday(day);
  const ordered = mealsByType(meals).flatMap(([, list]) => list);
  const addButton = (
    <Button variant="ghost" size="icon-sm" aria-label="Add meal" onClick={onAdd}>
      <Plus />
    </Button>
  );
  const list =
    ordered.length === 0 ? (
      <p className="text-sm text-muted-foreground">{mobile ? "No meals planned" : "No meals"}</p>
    ) : (
      <ul className="flex min-w-0 flex-col gap-1">
        {ordered.map((meal) => {
          const style = mealTypeStyle(meal.mealType);
          return (
            <li
              key={meal.id}
              title={mobile ? undefined : meal.recipeName}
              className={cn("group/meal relative flex min-w-0 gap-2 rounded-md py-1 text-sm", mobile ? "items-center px-2" : "items-start px-1.5", style.bgColor)}
            >
              <span className={cn("font-bold", style.color)}>{style.label}</span>
              {/* A seventh of the window is narrow: names wrap as far as the column's height goes (it scrolls past it) rather than end after a few letters. */}
              <span className={cn("min-w-0 flex-1", !mobile && "break-words")}>{meal.recipeName}</span>
              <Button
                variant="ghost"
                size="icon-sm"
                aria-label="Delete meal"
                // With a fine pointer it shows over the name on hover instead of keeping a column of its own.
                className={cn(
                  "size-6 shrink-0",
                  !mobile &&
                    "pointer-fine:absolute pointer-fine:top-0.5 pointer-fine:right-0.5 pointer-fine:bg-inherit pointer-fine:opacity-0 pointer-fine:group-hover/meal:opacity-100 focus-visible:opacity-100",
                )}
                onClick={() => onDeleteMeal(meal.id)}
              >
                <Trash2 className="size-3.5" />
              </Button>
            </li>
          );
        })}
      </ul>
    );
  if (mobile) {
    return (
      <section aria-label={weekdayShortDayText(day)} className={cn("rounded-lg border p-3", today && "ring-2 ring-primary")}>
        <div className="mb-2 flex items-center gap-3">
          <span className={cn("text-2xl font-bold", today && "text-primary")}>{day.getDate()}</span>
          <span className="flex-1 text-sm text-muted-foreground">{weekdayShortDayText(day)}</span>
          {addButton}
        </div>
        {list}
      </section>
    );
  }
  return (
    <section aria-label={weekdayShortDayText(day)} className={cn("flex min-h-[200px] min-w-0 flex-col gap-2 rounded-lg border p-2", today && "ring-2 ring-primary")}>
      <div className="flex items-start justify-between gap-1">
        <div>
          <p className="text-xs font-medium text-muted-foreground uppercase">{shortWeekdayText(day)}</p>
          <p className={cn("text-xl font-bold", today && "text-primary")}>{day.getDate()}</p>
        </div>
        {addButton}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">{list}</div>
    </section>
  );
}
