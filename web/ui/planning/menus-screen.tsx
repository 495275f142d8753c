// Stand-in for the menus screen, with its own page-level error boundary.
import { ErrorBoundary } from "../foundation/error-boundary.tsx";
import { StandInScreen } from "../foundation/stand-in-screen.tsx";

export function MenusScreen() {
  return (
    <ErrorBoundary level="page">
      <StandInScreen name="Menus" table="menus" />
    </ErrorBoundary>
  );
}
