// The import page: the recipe at the `url` query parameter when a native app's
// host can fetch it, else the browser extension's hand-off. Each visit saves at
// most one recipe and then moves to it, replacing this page in the history.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { useQuenli } from "../../store/client/index.ts";
import type { AppSchema } from "../../model/schema.ts";
import { Button } from "../foundation/button.tsx";
import { isNativeApp } from "../foundation/host.ts";
import { cameFromOutside } from "../foundation/opened-links.ts";
import { Skeleton } from "../foundation/skeleton.tsx";
import { startExtensionHandoff } from "../../import/extension-handoff.ts";
import { recipeLocation } from "./import-url-dialog.tsx";
import { importPageQuestion, noExtensionMessage, noRecipeAtMessage, saveFailedMessage } from "./import-views.ts";
import { createRecipeFromScrape } from "../../import/save.ts";
import { scrapeRecipeUrl } from "../../import/scrape.ts";
import type { ScrapedRecipe } from "../../import/scraped-recipe.ts";
import { webImportDepsFor } from "./web-import.ts";

export type ImportScreenState = { readonly kind: "loading" } | { readonly kind: "error"; readonly message: string };

const LOADING: ImportScreenState = { kind: "loading" };

// One question per visit of the page: the screen may mount again (a layout
// change) while the host's dialog is still open.
const questions = new Map<string, Promise<boolean>>();
function askToImport(visit: string, url: string): Promise<boolean> {
  const key = `${visit}\n${url}`;
  let answer = questions.get(key);
  if (answer === undefined) {
    // The host's confirmation answers asynchronously; its default is Cancel.
    answer = Promise.resolve(window.confirm(importPageQuestion(url))).then((yes) => yes === true);
    questions.set(key, answer);
  }
  return answer;
}

export function useImportScreen(): { readonly state: ImportScreenState; readonly goHome: () => void } {
  const store = useQuenli<AppSchema>();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const url = params.get("url");
  // A link from outside asked for this import; any other way here (a route
  // content named, a restored screen, a reload) asks the user first.
  const location = useLocation();
  const arrived = cameFromOutside(location.state);
  const [state, setState] = useState<ImportScreenState>(LOADING);
  const saved = useRef(false);

  const save = useCallback(
    (recipe: ScrapedRecipe | undefined, sourceUrl: string | undefined, fromLocalNetwork = false) => {
      if (saved.current) return;
      saved.current = true;
      try {
        // `undefined` stands for a hand-off that could not be saved as sent.
        if (recipe === undefined) throw new Error(saveFailedMessage);
        navigate(recipeLocation(createRecipeFromScrape(store, recipe, sourceUrl, webImportDepsFor({ fromLocalNetwork }))), { replace: true });
      } catch {
        setState({ kind: "error", message: saveFailedMessage });
      }
    },
    [store, navigate],
  );
  // The hand-off runs once per address: a new `navigate` must not restart its 5 s.
  const latestSave = useRef(save);
  useEffect(() => {
    latestSave.current = save;
  }, [save]);

  useEffect(() => {
    if (url !== null && isNativeApp()) {
      let left = false;
      const go = arrived ? Promise.resolve(true) : askToImport(location.key, url);
      void go.then(async (yes) => {
        if (left) return;
        if (!yes) return navigate("/recipes", { replace: true });
        const page = await scrapeRecipeUrl(url);
        if (left) return;
        if (page === undefined) setState({ kind: "error", message: noRecipeAtMessage(url) });
        else latestSave.current(page.recipe, url, page.fromLocalNetwork);
      });
      return () => {
        left = true;
      };
    }
    return startExtensionHandoff(window, {
      onMessage: (message) => (message.kind === "recipe" ? latestSave.current(message.recipe, message.sourceUrl) : latestSave.current(undefined, undefined)),
      onTimeout: () => setState((now) => (now.kind === "loading" ? { kind: "error", message: noExtensionMessage } : now)),
    });
    // Only a new address starts again; whether it came from outside goes with it.
  }, [url]);

  return { state, goHome: useCallback(() => navigate("/recipes"), [navigate]) };
}

export function ImportScreen() {
  const { state, goHome } = useImportScreen();
  return (
    <section data-screen="Import" className="mx-auto flex w-full max-w-2xl flex-col px-4 pt-[calc(2rem+var(--safe-top))] pb-8">
      {state.kind === "loading" ? <ImportLoadingView /> : <ImportErrorView message={state.message} onGoHome={goHome} />}
    </section>
  );
}

export function ImportLoadingView() {
  return (
    <div className="flex flex-col gap-4" aria-busy="true">
      <Skeleton className="h-8 w-48" />
      <Skeleton className="h-48 w-full rounded-xl" />
      <Skeleton className="h-4 w-64 max-w-full" />
      <p className="text-center text-sm text-muted-foreground">Importing recipe...</p>
    </div>
  );
}

export function ImportErrorView({ message, onGoHome }: { readonly message: string; readonly onGoHome: () => void }) {
  return (
    <div className="flex flex-col items-center gap-4 py-12 text-center">
      <h1 className="text-2xl font-bold">Import Failed</h1>
      <p className="max-w-md text-muted-foreground">{message}</p>
      <Button variant="secondary" onClick={onGoHome}>
        Go to Recipes
      </Button>
    </div>
  );
}
