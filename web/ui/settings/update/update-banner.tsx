// The banner at the bottom of the window that offers an update, shows its
// download and announces the restart. Errors and release notes are never shown.
import { RefreshCw, X } from "lucide-react";
import { Button } from "../../foundation/button.tsx";
import { useUpdateChecker, type UpdateViewModel } from "./use-update-checker.ts";

export type UpdateBannerProps = { useViewModel?: () => UpdateViewModel };

export function UpdateBanner({ useViewModel = useUpdateChecker }: UpdateBannerProps) {
  const model = useViewModel();
  const { status } = model;
  if (status !== "available" && status !== "downloading" && status !== "ready") return null;
  return (
    <div
      data-slot="update-banner"
      role="status"
      className="fixed inset-x-4 bottom-4 z-50 mx-auto max-w-md animate-in fade-in slide-in-from-bottom-4 duration-300"
    >
      <div className="flex items-center gap-3 rounded-lg border bg-card p-4 text-card-foreground shadow-lg">
        <RefreshCw aria-hidden className="size-5 shrink-0 text-primary" />
        {status === "available" && (
          <>
            <p className="min-w-0 flex-1 text-sm font-medium">Version {model.version} is available</p>
            <Button size="sm" onClick={() => void model.install()}>
              Update
            </Button>
            <Button variant="ghost" size="icon-sm" aria-label="Dismiss" onClick={model.dismiss}>
              <X />
            </Button>
          </>
        )}
        {status === "downloading" && (
          <div className="min-w-0 flex-1 space-y-2">
            <p className="text-sm font-medium">Downloading update...</p>
            <div
              role="progressbar"
              aria-label="Update download"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={model.progress}
              className="h-1.5 w-full overflow-hidden rounded-full bg-secondary"
            >
              <div className="h-full rounded-full bg-primary transition-[width] duration-300 ease-out" style={{ width: `${model.progress}%` }} />
            </div>
          </div>
        )}
        {status === "ready" && <p className="min-w-0 flex-1 text-sm font-medium">Update ready — restarting...</p>}
      </div>
    </div>
  );
}
