// Short notices at the bottom right: at most three at once, each for 4 s.
import type { CSSProperties, ComponentProps } from "react";
import { Toaster as Sonner, toast as sonner } from "sonner";

export type ToastOptions = {
  readonly description?: string;
  /** A button on the notice, such as "Undo"; the notice goes when it is pressed. */
  readonly action?: { readonly label: string; readonly onClick: () => void };
  /** How long the notice stays, in milliseconds (4 s when not given). */
  readonly duration?: number;
};

const options = (extra?: ToastOptions) =>
  extra === undefined
    ? undefined
    : {
        ...(extra.description === undefined ? {} : { description: extra.description }),
        ...(extra.action === undefined ? {} : { action: { label: extra.action.label, onClick: extra.action.onClick } }),
        ...(extra.duration === undefined ? {} : { duration: extra.duration }),
      };

/** Callable from anywhere on the main thread, also outside components; returns at once. */
export const toast = {
  success: (text: string, extra?: ToastOptions): void => void sonner.success(text, options(extra)),
  info: (text: string, extra?: ToastOptions): void => void sonner.info(text, options(extra)),
  error: (text: string, extra?: ToastOptions): void => void sonner.error(text, options(extra)),
};

// The notice facility reads these for its own colours.
const cardColours = {
  "--normal-bg": "var(--card)",
  "--normal-text": "var(--card-foreground)",
  "--normal-border": "var(--border)",
} as CSSProperties;

export function Toaster({ toastOptions, ...props }: ComponentProps<typeof Sonner>) {
  return (
    <Sonner
      position="bottom-right"
      theme="light"
      visibleToasts={3}
      duration={4000}
      className="toaster group"
      style={cardColours}
      toastOptions={{
        ...toastOptions,
        classNames: {
          toast: "!shadow-lg",
          description: "!text-muted-foreground",
          ...toastOptions?.classNames,
        },
      }}
      {...props}
    />
  );
}
