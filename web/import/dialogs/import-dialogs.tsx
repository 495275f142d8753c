// Stand-ins for the import dialogs: their headers and a way to close, under the
// props the full dialogs keep.

import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../../ui/foundation/index.ts";

export type ImportDialogProps = { readonly open: boolean; readonly onOpenChange: (open: boolean) => void };

function StandInDialog({ open, onOpenChange, title, description }: ImportDialogProps & { readonly title: string; readonly description: string }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-lg">
        <DialogHeader>
          <DialogTitle className="font-serif">{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function ImportFileDialog(props: ImportDialogProps) {
  return <StandInDialog {...props} title="Import Recipes" description="Import your recipes from Paprika or other supported apps." />;
}

export function ImportUrlDialog(props: ImportDialogProps) {
  return <StandInDialog {...props} title="Import from URL" description="Paste a recipe URL and we'll extract the recipe automatically." />;
}
