// Text a field holds that the store refuses (a title over its limit, a line or
// tag too long) is kept on screen rather than lost. Fields report it here while
// they hold it; the sheet asks before closing over it and the page before
// being left.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

export type RefusedText = {
  /** What is wrong, in the field's own words. */
  readonly message: string;
  /** Puts the focus back in the field. */
  focus(): void;
  /** Gives the refused text up: the field keeps what the store took. */
  discard(): void;
};

type Registry = {
  set(key: string, refusal: RefusedText | null): void;
  list(): readonly RefusedText[];
};

const RegistryContext = createContext<Registry | null>(null);

export const discardQuestion = "Discard the text that is too long?";

/** Holds the refusals of the fields inside; `any` tells whether there is one. */
export function useRefusedTextRegistry(): { readonly registry: Registry; readonly any: boolean } {
  const entries = useRef(new Map<string, RefusedText>());
  const [count, setCount] = useState(0);
  const registry = useMemo<Registry>(
    () => ({
      set(key, refusal) {
        if (refusal === null) entries.current.delete(key);
        else entries.current.set(key, refusal);
        setCount(entries.current.size);
      },
      list: () => [...entries.current.values()],
    }),
    [],
  );
  const any = count > 0;
  useEffect(() => {
    if (!any) return;
    // The browser's own question: a reload or a closed window would lose the text.
    const onLeave = (event: BeforeUnloadEvent) => event.preventDefault();
    window.addEventListener("beforeunload", onLeave);
    return () => window.removeEventListener("beforeunload", onLeave);
  }, [any]);
  return { registry, any };
}

export function RefusedTextScope({ registry, children }: { readonly registry: Registry; readonly children: ReactNode }) {
  return <RegistryContext.Provider value={registry}>{children}</RegistryContext.Provider>;
}

let nextKey = 0;

/** Reports the field's refused text while `refusal` is not null. */
export function useReportRefusedText(refusal: RefusedText | null): void {
  const registry = useContext(RegistryContext);
  const [key] = useState(() => `field-${nextKey++}`);
  const latest = useRef(refusal);
  latest.current = refusal;
  const present = refusal !== null;
  const message = refusal?.message;
  const focus = useCallback(() => latest.current?.focus(), []);
  const discard = useCallback(() => latest.current?.discard(), []);
  useEffect(() => {
    if (registry === null || !present || message === undefined) return;
    registry.set(key, { message, focus, discard });
    return () => registry.set(key, null);
  }, [registry, key, present, message, focus, discard]);
}
