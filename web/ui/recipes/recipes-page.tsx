// The recipes route's element inside the layout shell: it owns the search text,
// outside the page's error boundary, so "Try Again" keeps what was typed.

import { useState } from "react";
import { ErrorBoundary } from "../foundation/error-boundary.tsx";
import { RecipesScreen } from "./recipes-screen.tsx";

export function RecipesPage() {
  const [textSearch, setTextSearch] = useState("");
  return (
    <ErrorBoundary level="page">
      <RecipesScreen textSearch={textSearch} setTextSearch={setTextSearch} />
    </ErrorBoundary>
  );
}
