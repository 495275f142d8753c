// Stand-in for the groceries screen, with its own page-level error boundary.
import { ErrorBoundary } from "../foundation/error-boundary.tsx";
import { StandInScreen } from "../foundation/stand-in-screen.tsx";

export function GroceriesScreen() {
  return (
    <ErrorBoundary level="page">
      <StandInScreen name="Groceries" table="groceryLists" />
    </ErrorBoundary>
  );
}
