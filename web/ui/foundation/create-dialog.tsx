// The frame of a dialog that creates something: a "New …" button with a plus
// (its text hidden on phones) and the dialog it opens.
import type { ReactNode } from "react";
import { Plus } from "lucide-react";
import { Button } from "./button.tsx";
import { Dialog, DialogContent, DialogHeader, DialogTitle, DialogTrigger } from "./dialog.tsx";

type CreateDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  /** The button's text and accessible name, such as "New List". */
  readonly label: string;
  readonly title: string;
  readonly children: ReactNode;
};

export function CreateDialog({ open, onOpenChange, label, title, children }: CreateDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogTrigger asChild>
        <Button size="sm" aria-label={label}>
          <Plus />
          <span className="hidden sm:inline">{label}</span>
        </Button>
      </DialogTrigger>
      <DialogContent className="grid gap-4">
        <DialogHeader>
          <DialogTitle className="font-serif">{title}</DialogTitle>
        </DialogHeader>
        {children}
      </DialogContent>
    </Dialog>
  );
}
