// The sync-link question where there is no host to ask natively: an alert
// dialog whose Cancel has the focus, so Enter or Escape keeps this device's data.
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "./alert-dialog.tsx";
import { SYNC_LINK_CONSEQUENCE, SYNC_LINK_QUESTION } from "./sync-link.ts";

export type SyncLinkQuestionProps = { readonly onAnswer: (yes: boolean) => void };

export function SyncLinkQuestion({ onAnswer }: SyncLinkQuestionProps) {
  return (
    <AlertDialog open onOpenChange={(open) => !open && onAnswer(false)}>
      {/* An alert dialog opens with its Cancel focused. */}
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle>Confirm Sync</AlertDialogTitle>
          <AlertDialogDescription asChild>
            <div className="grid gap-2">
              <p>{SYNC_LINK_QUESTION}</p>
              <p className="font-medium text-foreground">{SYNC_LINK_CONSEQUENCE}</p>
            </div>
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction
            onClick={(event) => {
              // Closing by itself would count as Cancel.
              event.preventDefault();
              onAnswer(true);
            }}
          >
            Sync Now
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
