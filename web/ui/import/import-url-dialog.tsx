// The web-address dialog: one recipe page fetched through the host, extracted
// and saved; offered only inside a native app, whose host does the fetching.
import { useState } from "react";
import { useNavigate } from "react-router";
import { Link2 } from "lucide-react";
import { useQuenli } from "../../store/client/index.ts";
import type { AppSchema } from "../../model/schema.ts";
import type { RecipeId } from "../../model/schema.ts";
import { Button } from "../foundation/button.tsx";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../foundation/dialog.tsx";
import { Input } from "../foundation/input.tsx";
import { importableUrl, noRecipeOnPageMessage, saveFailedMessage } from "./import-views.ts";
import { ImportOutcome, ImportSpinner } from "./import-status.tsx";
import { createRecipeFromScrape } from "../../import/save.ts";
import { scrapeRecipeUrl } from "../../import/scrape.ts";
import { webImportDepsFor } from "./web-import.ts";

export type UrlDialogState =
  | { readonly view: "idle" }
  | { readonly view: "fetching" }
  | { readonly view: "success"; readonly title: string; readonly recipeId: RecipeId }
  | { readonly view: "error"; readonly message: string };

const IDLE: UrlDialogState = { view: "idle" };

export const recipeLocation = (id: RecipeId): string => `/recipes?recipeId=${encodeURIComponent(id)}`;

export type ImportUrlDialogProps = { readonly open: boolean; readonly onOpenChange: (open: boolean) => void };

export function ImportUrlDialog({ open, onOpenChange }: ImportUrlDialogProps) {
  const store = useQuenli<AppSchema>();
  const navigate = useNavigate();
  const [address, setAddress] = useState("");
  const [state, setState] = useState<UrlDialogState>(IDLE);
  const url = importableUrl(address);

  const again = () => {
    setAddress("");
    setState(IDLE);
  };
  const close = () => {
    if (state.view === "fetching") return;
    again();
    onOpenChange(false);
  };

  const start = async () => {
    if (url === undefined) return;
    setState({ view: "fetching" });
    const page = await scrapeRecipeUrl(url);
    if (page === undefined) return setState({ view: "error", message: noRecipeOnPageMessage });
    try {
      const recipeId = createRecipeFromScrape(store, page.recipe, url, webImportDepsFor(page));
      setState({ view: "success", title: page.recipe.title, recipeId });
    } catch {
      setState({ view: "error", message: saveFailedMessage });
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent className="grid max-h-[calc(100dvh-2rem)] gap-4 overflow-y-auto outline-none sm:max-w-[32rem]" showCloseButton={state.view !== "fetching"}>
        <DialogHeader>
          <DialogTitle>Import from URL</DialogTitle>
          <DialogDescription>Paste a recipe URL and we'll extract the recipe automatically.</DialogDescription>
        </DialogHeader>

        {state.view === "idle" && (
          <>
            <div className="relative">
              <Link2 aria-hidden className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
              <Input
                type="url"
                autoFocus
                aria-label="Recipe URL"
                placeholder="https://example.com/recipe..."
                className="pl-9"
                value={address}
                onChange={(event) => setAddress(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === "Enter" && url !== undefined) void start();
                }}
              />
            </div>
            <DialogFooter>
              <Button variant="outline" onClick={close}>
                Cancel
              </Button>
              <Button disabled={url === undefined} onClick={() => void start()}>
                Import
              </Button>
            </DialogFooter>
          </>
        )}

        {state.view === "fetching" && (
          <div className="flex flex-col items-center gap-3 py-6 text-center">
            <ImportSpinner />
            <p className="font-medium">Fetching and parsing recipe...</p>
          </div>
        )}

        {state.view === "success" && (
          <>
            <ImportOutcome good heading="Recipe Imported">
              <p className="text-sm break-words text-muted-foreground">{state.title}</p>
            </ImportOutcome>
            <DialogFooter>
              <Button variant="outline" onClick={again}>
                Import Another
              </Button>
              <Button
                onClick={() => {
                  navigate(recipeLocation(state.recipeId), { replace: true });
                  close();
                }}
              >
                Open Recipe
              </Button>
            </DialogFooter>
          </>
        )}

        {state.view === "error" && (
          <>
            <ImportOutcome good={false} heading="Import Failed">
              <p className="text-sm text-muted-foreground">{state.message}</p>
            </ImportOutcome>
            <DialogFooter>
              <Button variant="outline" onClick={close}>
                Close
              </Button>
              <Button onClick={again}>Try Again</Button>
            </DialogFooter>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
