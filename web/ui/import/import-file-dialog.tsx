// The file import dialog: choose an export file (the host's open dialog inside
// the desktop host, else the browser's file input or a drop), watch the
// import's progress, and read its outcome. While importing, only its "Cancel"
// ends it: a stray click on the overlay does not throw away an import.
import { useEffect, useRef, useState, type DragEvent } from "react";
import { CloudUpload, FileText } from "lucide-react";
import { useQuenli } from "../../store/client/index.ts";
import type { AppSchema } from "../../model/schema.ts";
import { Button } from "../foundation/button.tsx";
import { cn } from "../foundation/cn.ts";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../foundation/dialog.tsx";
import { isDesktopHost } from "../foundation/host.ts";
import { pickFile } from "../recipes/images/pick.ts";
import { importRecipeFile, type ImportFile } from "../../import/file-import.ts";
import { fileImportDeps } from "./file-import-deps.ts";
import { errorLines, formatMegabytes, progressView, unsupportedFileMessage } from "./import-views.ts";
import { ImportOutcome, ImportSpinner } from "./import-status.tsx";
import { findProviderForFile, findProviderForFileName, getSupportedImportExtensions } from "../../import/providers.ts";
import type { ImportProgress, ImportResult } from "../../import/types.ts";

type Chosen = { readonly file: ImportFile; readonly name: string; readonly size: number };

export type FileDialogState =
  | { readonly view: "idle"; readonly chosen: Chosen | null }
  | { readonly view: "importing"; readonly progress: ImportProgress }
  | { readonly view: "complete"; readonly result: ImportResult };

const IDLE: FileDialogState = { view: "idle", chosen: null };
const TITLE = "Import Recipes";

export type ImportFileDialogProps = { readonly open: boolean; readonly onOpenChange: (open: boolean) => void };

export function ImportFileDialog({ open, onOpenChange }: ImportFileDialogProps) {
  const store = useQuenli<AppSchema>();
  const [state, setState] = useState<FileDialogState>(IDLE);
  const [dragging, setDragging] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const running = useRef<AbortController | null>(null);
  // A dialog taken away mid-import (its screen left) ends the import with it.
  useEffect(() => () => running.current?.abort(), []);
  const extensions = getSupportedImportExtensions();

  const close = () => {
    if (state.view === "importing") return;
    setState(IDLE);
    if (input.current) input.current.value = "";
    onOpenChange(false);
  };

  // Unsupported: the alert, and whatever was chosen stays.
  const choose = (chosen: Chosen, supported: boolean) => {
    if (supported) setState({ view: "idle", chosen });
    else alert(unsupportedFileMessage(extensions));
  };
  const chooseBrowserFile = (file: File | undefined) => {
    if (file !== undefined) choose({ file, name: file.name, size: file.size }, findProviderForFile(file) !== undefined);
  };

  const browse = async () => {
    if (!isDesktopHost()) return input.current?.click();
    const picked = await pickFile({ accept: extensions, title: TITLE });
    if (picked === null) return;
    // The host's file is a File the browser holds; the worker reads it by parts.
    choose({ file: picked.file, name: picked.name, size: picked.size }, findProviderForFileName(picked.name) !== undefined);
  };

  const drop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    chooseBrowserFile(event.dataTransfer.files[0]);
  };

  const start = async (chosen: Chosen) => {
    setState({ view: "importing", progress: { phase: "extracting", total: 0, extracted: 0 } });
    const onProgress = (progress: ImportProgress) => setState({ view: "importing", progress });
    // A throw would leave a dialog that cannot be closed; it is shown as the outcome instead.
    const controller = new AbortController();
    running.current = controller;
    const result = await importRecipeFile(chosen.file, { onProgress, signal: controller.signal }, fileImportDeps(store)).catch(
      (error: unknown): ImportResult => ({ success: false, imported: 0, failed: 0, errors: [error instanceof Error ? error.message : String(error)] }),
    );
    running.current = null;
    setState({ view: "complete", result });
  };

  const clearChoice = () => {
    setState(IDLE);
    if (input.current) input.current.value = "";
  };

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent className="grid max-h-[calc(100dvh-2rem)] gap-4 overflow-y-auto outline-none sm:max-w-[32rem]" showCloseButton={state.view !== "importing"}>
        <DialogHeader>
          <DialogTitle>{TITLE}</DialogTitle>
          <DialogDescription>Import your recipes from Paprika or other supported apps.</DialogDescription>
        </DialogHeader>

        {state.view === "idle" && (
          <>
            {/* The zone takes drops and mouse clicks; the keyboard reaches its buttons, which are not nested in another control. */}
            <div
              data-testid="drop-zone"
              data-look={dragging ? "dragging" : state.chosen ? "chosen" : "empty"}
              onClick={(event) => {
                // A button inside the zone handles its own click.
                if (event.target instanceof Element && event.target.closest("button") !== null) return;
                void browse();
              }}
              onDragOver={(event) => {
                event.preventDefault();
                setDragging(true);
              }}
              onDragLeave={() => setDragging(false)}
              onDrop={drop}
              className={cn(
                "cursor-pointer rounded-lg border-2 border-dashed text-center transition-colors",
                dragging
                  ? "border-primary bg-primary/5"
                  : state.chosen
                    ? "border-chart-3 bg-chart-3/5"
                    : "border-muted-foreground/25 hover:border-primary/50",
              )}
            >
              {state.chosen ? (
                <div className="flex flex-col items-center gap-2 p-8">
                  <FileText aria-hidden className="size-10 text-chart-3" />
                  <p className="font-medium break-all">{state.chosen.name}</p>
                  <p className="text-sm text-muted-foreground">{formatMegabytes(state.chosen.size)}</p>
                  <Button variant="ghost" size="sm" onClick={clearChoice}>
                    Choose different file
                  </Button>
                </div>
              ) : (
                <button
                  type="button"
                  data-testid="browse"
                  onClick={() => void browse()}
                  className="flex w-full cursor-pointer flex-col items-center gap-2 rounded-md p-8 outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
                >
                  <CloudUpload aria-hidden className="size-10 text-muted-foreground" />
                  <p className="font-medium">Drop your file here or click to browse</p>
                  <p className="text-sm text-muted-foreground">Supports: {extensions.join(", ")}</p>
                </button>
              )}
            </div>
            {/* Outside the zone: its click would reach the zone and open the picker again. */}
            <input
              ref={input}
              type="file"
              hidden
              data-testid="file-input"
              accept={extensions.join(",")}
              onChange={(event) => chooseBrowserFile(event.target.files?.[0])}
            />
            <DialogFooter>
              <Button variant="outline" onClick={close}>
                Cancel
              </Button>
              <Button disabled={state.chosen === null} onClick={() => state.chosen && void start(state.chosen)}>
                Import
              </Button>
            </DialogFooter>
          </>
        )}

        {state.view === "importing" && (
          <>
            <ImportingView progress={state.progress} />
            <DialogFooter>
              <Button variant="outline" onClick={() => running.current?.abort()}>
                Cancel
              </Button>
            </DialogFooter>
          </>
        )}

        {state.view === "complete" && (
          <>
            <CompleteView result={state.result} />
            <DialogFooter>
              <Button variant="outline" onClick={clearChoice}>
                Import More
              </Button>
              <Button onClick={close}>Done</Button>
            </DialogFooter>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}

function ImportingView({ progress }: { readonly progress: ImportProgress }) {
  const view = progressView(progress);
  return (
    <div className="flex flex-col items-center gap-3 py-4 text-center" data-testid="import-progress">
      <ImportSpinner />
      <p className="font-medium">{view.heading}</p>
      <p className="text-sm text-muted-foreground">{view.count}</p>
      {view.detail !== undefined && <p className="w-full truncate text-xs text-muted-foreground">{view.detail}</p>}
      <div className="h-2 w-full overflow-hidden rounded-full bg-muted">
        <div data-testid="progress-bar" className="h-full bg-primary transition-[width] duration-300" style={{ width: `${view.percent}%` }} />
      </div>
    </div>
  );
}

function CompleteView({ result }: { readonly result: ImportResult }) {
  const { shown, more } = errorLines(result.errors);
  return (
    <ImportOutcome good={result.success} heading={result.success ? "Import Complete!" : "Import Finished with Errors"}>
      <p className="text-sm">
        Successfully imported <strong>{result.imported}</strong> recipes
        {result.failed > 0 && <span className="text-chart-4"> ({result.failed} failed)</span>}
      </p>
      {result.errors.length > 0 && (
        <div data-testid="import-errors" className="max-h-32 w-full overflow-y-auto rounded-md border bg-muted/50 p-3 text-left text-xs">
          <p className="mb-1 font-medium text-chart-4">Errors:</p>
          <ul>
            {shown.map((error, i) => (
              <li key={i} className="truncate" title={error}>
                • {error}
              </li>
            ))}
          </ul>
          {more !== undefined && <p className="mt-1 text-muted-foreground">{more}</p>}
        </div>
      )}
    </ImportOutcome>
  );
}
