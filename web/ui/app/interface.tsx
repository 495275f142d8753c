// The interface, loaded by the entry once the store's worker channel is open and
// evaluated once per page load in this order: the store instance (its module
// logs the store's errors), the recipe index, the router choice, the host's
// title-bar band, then the mounted stack.
import { appStore, restoreFromMnemonic } from "./store.ts";
import { Suspense, use, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter, HashRouter } from "react-router";
import { QuenliProvider } from "../../store/client/index.ts";
import { ErrorBoundary } from "../foundation/error-boundary.tsx";
import { isDesktopHost } from "../foundation/host.ts";
import { DeepLinkHandler, NavStateRecorder } from "../foundation/session.tsx";
import { Toaster } from "../foundation/toast.tsx";
import { TooltipProvider } from "../foundation/tooltip.tsx";
import { UpdateBanner } from "../settings/update/index.ts";
import { SyncNotice } from "../settings/sync-status-view.tsx";
import { AppRoutes, readSavedPathAtStart } from "./routes.tsx";
import { SplashScreen } from "./splash-screen.tsx";
import { StoreStartGuard } from "./store-start.tsx";

import { recipeIndex, startRecipeIndexing } from "./recipe-index.ts";
import { RecipeSummariesProvider } from "../../model/recipe-summaries-context.tsx";
import { applyUnsavedEdits, readUnsavedEdits } from "../recipes/unsaved-edits.ts";
import "./test-hooks.ts";

void startRecipeIndexing();

// Edits the last page wrote as it went away, applied before any screen shows a
// field's stored value; nothing waits when there are none.
const unsavedEditsApplied =
  readUnsavedEdits(window.localStorage).length > 0 ? applyUnsavedEdits(appStore, window.localStorage).catch(() => undefined) : null;

function AfterUnsavedEdits({ children }: { readonly children: ReactNode }) {
  if (unsavedEditsApplied !== null) use(unsavedEditsApplied);
  return children;
}

// Before the recorder can store the start location over it.
readSavedPathAtStart();

// Chosen once: inside the host the location lives in the fragment.
const AppRouter = isDesktopHost() ? HashRouter : BrowserRouter;

if (isDesktopHost()) {
  document.body.classList.add("desktop-host");
  const band = document.createElement("div");
  band.className = "desktop-drag-region";
  band.setAttribute("data-sorbel-drag-region", "");
  document.body.prepend(band);
}

const root = document.getElementById("root");
if (!root) throw new Error("missing #root element");
// Boundaries log what they catch themselves.
createRoot(root, { onCaughtError: () => {} }).render(
  <ErrorBoundary>
    <QuenliProvider value={appStore}>
      <RecipeSummariesProvider value={recipeIndex}>
        <StoreStartGuard store={appStore}>
          <TooltipProvider delayDuration={0}>
            <AppRouter>
              <NavStateRecorder />
              <DeepLinkHandler restore={restoreFromMnemonic}>
                <Suspense fallback={<SplashScreen />}>
                  <AfterUnsavedEdits>
                    <AppRoutes />
                  </AfterUnsavedEdits>
                </Suspense>
              </DeepLinkHandler>
              <SyncNotice />
            </AppRouter>
            <UpdateBanner />
            <Toaster />
          </TooltipProvider>
        </StoreStartGuard>
      </RecipeSummariesProvider>
    </QuenliProvider>
  </ErrorBoundary>,
);
