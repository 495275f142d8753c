// Stand-in for the meal-plan screen, with its own page-level error boundary.
import { ErrorBoundary } from "../foundation/error-boundary.tsx";
import { StandInScreen } from "../foundation/stand-in-screen.tsx";

export function MealPlanScreen() {
  return (
    <ErrorBoundary level="page">
      <StandInScreen name="Meal Plans" table="mealPlans" />
    </ErrorBoundary>
  );
}
