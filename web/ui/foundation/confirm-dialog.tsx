// A confirmation with Cancel and one action. Controlled (`open`) or opened by
// its trigger; a controlled one is closed by its owner, never by the action.
import type { ReactNode } from "react";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  AlertDialogTrigger,
} from "./alert-dialog.tsx";

export type ConfirmDialogProps = {
  readonly title: string;
  readonly description: string;
  readonly action: string;
  readonly onConfirm: () => void;
  readonly actionClassName?: string;
  readonly cancelClassName?: string;
  /** Controlled: shown while true; `onCancel` runs for Cancel, Escape and the overlay. */
  readonly open?: boolean;
  readonly onCancel?: () => void;
  /** Uncontrolled: the element that opens it. */
  readonly trigger?: ReactNode;
};

export function ConfirmDialog({ title, description, action, onConfirm, actionClassName, cancelClassName, open, onCancel, trigger }: ConfirmDialogProps) {
  const controlled = open !== undefined;
  return (
    <AlertDialog {...(controlled ? { open, onOpenChange: (next: boolean) => !next && onCancel?.() } : {})}>
      {trigger !== undefined && <AlertDialogTrigger asChild>{trigger}</AlertDialogTrigger>}
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle>{title}</AlertDialogTitle>
          <AlertDialogDescription>{description}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel className={cancelClassName}>Cancel</AlertDialogCancel>
          <AlertDialogAction
            className={actionClassName}
            onClick={(event) => {
              // Closing by itself would count as Cancel.
              if (controlled) event.preventDefault();
              onConfirm();
            }}
          >
            {action}
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
