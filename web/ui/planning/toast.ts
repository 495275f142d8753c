// The planning screens' one way to the notice area, in the kit's call shape.
import { toast as notices } from "sonner";

export type ToastOptions = { readonly description?: string };

export const toast = {
  success: (text: string, extra?: ToastOptions): void =>
    void notices.success(text, extra?.description === undefined ? undefined : { description: extra.description }),
};
