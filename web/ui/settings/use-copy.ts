// A copy button's behaviour: the clipboard, the toasts, and its own check mark for 2 s.
import { useEffect, useRef, useState } from "react";
import { toast } from "../foundation/toast.tsx";

export const COPIED_MARK_MS = 2000;

export function useCopy(): { readonly copied: boolean; readonly copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      toast.error("Failed to copy");
      return;
    }
    toast.success("Copied to clipboard");
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MARK_MS);
  };
  return { copied, copy };
}
