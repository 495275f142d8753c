// A dialog that is a bottom sheet on phones (below 768 px) and a centred dialog
// elsewhere, with a serif title and a description.
import type { ReactNode } from "react";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Sheet,
  SheetContent,
  SheetDescription,
  SheetHeader,
  SheetTitle,
  cn,
  useDeviceClass,
} from "../foundation/index.ts";

export type ResponsiveDialogProps = {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly title: string;
  readonly description: string;
  /** Read out, not shown. */
  readonly descriptionHidden?: boolean;
  readonly sheetClassName?: string;
  /** A grab handle instead of the sheet's close button. */
  readonly grabHandle?: boolean;
  readonly dialogClassName?: string;
  readonly children: ReactNode;
};

export function ResponsiveDialog({
  open,
  onOpenChange,
  title,
  description,
  descriptionHidden = false,
  sheetClassName,
  grabHandle = false,
  dialogClassName,
  children,
}: ResponsiveDialogProps) {
  const mobile = useDeviceClass() === "mobile";
  const describe = descriptionHidden ? "sr-only" : undefined;
  if (mobile) {
    return (
      <Sheet open={open} onOpenChange={onOpenChange}>
        <SheetContent
          side="bottom"
          showCloseButton={!grabHandle}
          className={cn("gap-0 rounded-t-2xl pb-[calc(1rem+env(safe-area-inset-bottom))]", sheetClassName)}
        >
          {grabHandle && <div aria-hidden className="mx-auto mt-3 h-1.5 w-12 shrink-0 rounded-full bg-muted-foreground/30" />}
          <SheetHeader className="text-left">
            <SheetTitle className="font-serif text-xl">{title}</SheetTitle>
            <SheetDescription className={describe}>{description}</SheetDescription>
          </SheetHeader>
          {children}
        </SheetContent>
      </Sheet>
    );
  }
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className={cn("flex flex-col gap-4", dialogClassName)}>
        <DialogHeader>
          <DialogTitle className="font-serif text-xl">{title}</DialogTitle>
          <DialogDescription className={describe}>{description}</DialogDescription>
        </DialogHeader>
        {children}
      </DialogContent>
    </Dialog>
  );
}
