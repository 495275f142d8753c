// Stand-in for the magazines screen, with its own page-level error boundary.
import { ErrorBoundary } from "../foundation/error-boundary.tsx";
import { StandInScreen } from "../foundation/stand-in-screen.tsx";

export function MagazinesScreen() {
  return (
    <ErrorBoundary level="page">
      <StandInScreen name="Magazines" table="collections" />
    </ErrorBoundary>
  );
}
