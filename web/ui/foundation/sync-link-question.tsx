// The sync-link question where there is no host to ask natively: an alert
// dialog, whose Cancel has the focus, so Enter or Escape keeps this device's data.
import { ConfirmDialog } from "./confirm-dialog.tsx";
import { SYNC_LINK_CONSEQUENCE, SYNC_LINK_QUESTION } from "./sync-link.ts";

export type SyncLinkQuestionProps = { readonly onAnswer: (yes: boolean) => void };

export function SyncLinkQuestion({ onAnswer }: SyncLinkQuestionProps) {
  return (
    <ConfirmDialog
      title="Confirm Sync"
      description={`${SYNC_LINK_QUESTION} ${SYNC_LINK_CONSEQUENCE}`}
      action="Sync Now"
      open
      onCancel={() => onAnswer(false)}
      onConfirm={() => onAnswer(true)}
    />
  );
}
