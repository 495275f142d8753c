// A failure while part of the interface renders shows a fixed card in its
// place; the error itself goes only to the console.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { House, RefreshCw, TriangleAlert } from "lucide-react";
import { Button } from "./button.tsx";
import { Card, CardContent, CardHeader, CardTitle } from "./card.tsx";
import { cn } from "./cn.ts";
import { isDesktopHost } from "./host.ts";
import { BoundaryTestFault } from "./boundary-test-fault.tsx";

export type ErrorLevel = "page" | "feature";

export const ERROR_TITLE = "Something went wrong";
export const ERROR_DESCRIPTION = "An unexpected error occurred. Please try again.";
export const ERROR_LOG_PREFIX = "ErrorBoundary caught an error:";

/** A full load at the recipes screen, so the start-up runs again. */
export function goHome(): void {
  if (isDesktopHost()) {
    // Hash routes: a change of the fragment alone would load nothing.
    history.replaceState(history.state, "", "#/recipes");
    location.reload();
  } else {
    location.assign("/recipes");
  }
}

export type ErrorFallbackProps = {
  /** Accepted and never shown. */
  readonly error?: unknown;
  readonly onRetry?: () => void;
  readonly level?: ErrorLevel;
};

export function ErrorFallback({ onRetry, level = "feature" }: ErrorFallbackProps) {
  const page = level === "page";
  return (
    <div data-slot="error-fallback" data-level={level} className={cn("flex items-center justify-center p-4", page ? "min-h-[400px]" : "min-h-[200px]")}>
      <Card className={cn("w-full", page ? "max-w-md" : "max-w-sm border-0 bg-transparent shadow-none")}>
        <CardHeader className="justify-items-center text-center">
          <div className={cn("flex items-center justify-center rounded-full bg-destructive/10", page ? "size-16" : "size-12")}>
            <TriangleAlert aria-hidden className={cn("text-destructive", page ? "size-8" : "size-6")} />
          </div>
          <CardTitle className={cn("font-serif", page ? "text-xl" : "text-base")}>{ERROR_TITLE}</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-col items-center gap-4 text-center">
          <p className={cn("text-muted-foreground", !page && "text-sm")}>{ERROR_DESCRIPTION}</p>
          <div className="flex w-full flex-col justify-center gap-2 sm:w-auto sm:flex-row">
            {page && (
              <Button variant="outline" onClick={goHome}>
                <House />
                Go Home
              </Button>
            )}
            {onRetry !== undefined && (
              <Button size={page ? "default" : "sm"} onClick={onRetry}>
                <RefreshCw />
                Try Again
              </Button>
            )}
          </div>
        </CardContent>
      </Card>
    </div>
  );
}

type BoundaryState = { readonly hasError: boolean; readonly error: unknown };

export class ErrorBoundary extends Component<{ readonly children?: ReactNode; readonly level?: ErrorLevel }, BoundaryState> {
  override state: BoundaryState = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { hasError: true, error };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(ERROR_LOG_PREFIX, error, info.componentStack);
  }

  handleRetry = (): void => {
    this.setState({ hasError: false, error: null });
  };

  override render(): ReactNode {
    if (!this.state.hasError) {
      if (import.meta.env.MODE !== "test" || this.props.level === "feature") return this.props.children;
      return (
        <>
          <BoundaryTestFault kind={this.props.level === "page" ? "page" : "root"} />
          {this.props.children}
        </>
      );
    }
    return <ErrorFallback error={this.state.error} onRetry={this.handleRetry} level={this.props.level ?? "feature"} />;
  }
}
