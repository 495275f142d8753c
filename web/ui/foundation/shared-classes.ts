// Class lists that several families share; internal to the kit.

// Shared by the dialog, the confirmation dialog and the sheet, which all sit on
// the same primitive and fade the same black veil in and out.
export const overlayClasses =
  "fixed inset-0 z-50 bg-black/50 data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=closed]:animate-out data-[state=closed]:fade-out-0";

// A caller that lays the content out as a grid gets one column no wider than
// the dialog: a line that never wraps is then cut inside it instead of widening
// the column past the dialog's edge.
export const centredContentClasses =
  "fixed top-[50%] left-[50%] z-50 grid-cols-[minmax(0,1fr)] w-full max-w-[calc(100%-2rem)] translate-x-[-50%] translate-y-[-50%] rounded-lg border bg-background p-6 shadow-lg duration-200 data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=open]:zoom-in-95 data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:zoom-out-95 sm:max-w-lg";

export const headerClasses = "flex flex-col gap-2 text-center sm:text-left";
export const footerClasses = "flex flex-col-reverse gap-2 sm:flex-row sm:justify-end";

// Menus, selects and popovers open with the same fade, zoom and slide from their side.
export const floatingEnterExit =
  "data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=open]:zoom-in-95 data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:zoom-out-95 data-[side=bottom]:slide-in-from-top-2 data-[side=left]:slide-in-from-right-2 data-[side=right]:slide-in-from-left-2 data-[side=top]:slide-in-from-bottom-2";
