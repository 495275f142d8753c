// Keys pressed between the click that opens an editor and the moment that
// editor can take them would otherwise land wherever the focus happens to be,
// or nowhere. A hidden text area takes the focus inside the click itself and
// gathers them natively (letters, Enter, Backspace, accents, input methods), and
// the editor, once it can take the focus, takes what was gathered. The scope
// sits outside any loading boundary, so a placeholder shown meanwhile, which
// hides what it stands in for, does not take the held keys with it.
import { createContext, useContext, useMemo, useRef, type ReactNode } from "react";

export type TypingHold = {
  /** Call inside the click or key handler that opens the editor. */
  start(): void;
  /** Ends the hold and gives what was typed meanwhile ("" when nothing). */
  take(): string;
};

const HoldContext = createContext<TypingHold | null>(null);

export function TypingHoldScope({ children }: { readonly children: ReactNode }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const hold = useMemo<TypingHold>(
    () => ({
      start() {
        const sink = ref.current;
        if (sink === null) return;
        sink.value = "";
        sink.focus({ preventScroll: true });
      },
      take() {
        const sink = ref.current;
        if (sink === null) return "";
        const text = sink.value;
        sink.value = "";
        return text;
      },
    }),
    [],
  );
  return (
    <HoldContext.Provider value={hold}>
      <textarea
        ref={ref}
        aria-hidden
        tabIndex={-1}
        data-slot="typing-hold"
        // Escape still reaches what is around it; nothing of it shows.
        className="pointer-events-none absolute top-0 left-0 size-px resize-none overflow-hidden border-0 p-0 text-base opacity-0"
      />
      {children}
    </HoldContext.Provider>
  );
}

export function useTypingHold(): TypingHold {
  const hold = useContext(HoldContext);
  if (hold === null) throw new Error("useTypingHold needs a TypingHoldScope around it");
  return hold;
}
