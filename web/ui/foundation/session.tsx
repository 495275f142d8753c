// Mounted once at the root, inside the router: the last location is recorded,
// and links from outside (the host, the mobile shell, the page's own address)
// are routed.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { invalidMnemonicMessage, isRecoveryPhrase } from "../../model/store-setup.ts";
import { isDesktopHost, isMobileShell, isNativeApp } from "./host.ts";
import { handleOpenedUrl, linkTexts } from "./opened-links.ts";
import { saveNavState } from "./session-state.ts";
import {
  SYNCING_MESSAGE,
  SYNC_LINK_PROMPT,
  examineSyncLink,
  openedLinkSyncFinding,
  withoutSyncLink,
  withoutSyncParams,
  type SyncLinkFinding,
} from "./sync-link.ts";
import { SyncLinkQuestion } from "./sync-link-question.tsx";
import { toast } from "./toast.tsx";

/** The mobile shell's opened-URL event on the window, with {url} as detail. */
export const SHELL_OPENED_URL_EVENT = "sorbel-shell:open-url";

export function NavStateRecorder(): null {
  const { pathname, search } = useLocation();
  useEffect(() => {
    // A sync link's phrase is never written to storage.
    saveNavState(pathname, withoutSyncParams(search));
  }, [pathname, search]);
  return null;
}

export type DeepLinkHandlerProps = {
  readonly children?: ReactNode;
  /** Replaces the local data with the phrase's owner; reloads the page when done. */
  readonly restore: (phrase: string) => Promise<void>;
};

type Question = { readonly answer: (yes: boolean) => void };

export function DeepLinkHandler({ children, restore }: DeepLinkHandlerProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const latest = useRef({ navigate, restore });
  latest.current = { navigate, restore };
  const mounted = useRef(true);
  const asking = useRef(false);
  const [question, setQuestion] = useState<Question | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Inside the host its native confirmation, whose default is Cancel; elsewhere
  // the page's own dialog with Cancel focused. Never the browser's, whose default is OK.
  const ask = (): Promise<boolean> =>
    isDesktopHost()
      ? Promise.resolve(window.confirm(SYNC_LINK_PROMPT)).then((yes) => yes === true)
      : new Promise((resolve) =>
          setQuestion({
            answer: (yes) => {
              setQuestion(null);
              resolve(yes);
            },
          }),
        );

  /** Asks about a link's phrase once; `clean` is where a yes leaves the address. */
  const offer = (finding: SyncLinkFinding, clean: string | null) => {
    if (finding.kind === "none" || asking.current) return;
    if (finding.kind === "invalid") {
      toast.error(invalidMnemonicMessage);
      if (clean !== null) latest.current.navigate(clean, { replace: true });
      return;
    }
    asking.current = true;
    void ask().then((yes) => {
      asking.current = false;
      if (!mounted.current) return;
      if (yes) {
        void latest.current.restore(finding.phrase);
        toast.success(SYNCING_MESSAGE);
        if (clean !== null) latest.current.navigate(clean, { replace: true });
      } else {
        latest.current.navigate("/recipes", { replace: true });
      }
    });
  };

  // An opened link is examined once, as it arrives: one that carries a phrase
  // is only a sync link, and never reaches the address to be examined again.
  const route = (payload: unknown) => {
    if (!mounted.current) return;
    for (const url of linkTexts(payload)) {
      const finding = openedLinkSyncFinding(url, isRecoveryPhrase);
      if (finding.kind !== "none") offer(finding, null);
      else handleOpenedUrl(url, (to, options) => latest.current.navigate(to, options));
    }
  };

  useEffect(() => {
    if (!isDesktopHost()) return;
    let active = true;
    let stop: (() => void) | undefined;
    void (async () => {
      const links = await import("./host-deep-links.ts");
      if (!active) return;
      const unlisten = await links.listenOpenedLinks((payload) => active && route(payload));
      if (!active) return unlisten();
      stop = unlisten;
      // The link the program was started with was announced before anyone listened.
      const start = await links.takeStartLink();
      if (active) route(start);
    })().catch((error: unknown) => console.warn("opened links unavailable:", error));
    return () => {
      active = false;
      stop?.();
    };
  }, []);

  useEffect(() => {
    if (!isMobileShell()) return;
    const listener = (event: Event) => {
      const url = (event as CustomEvent<{ url?: unknown } | null>).detail?.url;
      if (typeof url === "string") route([url]);
    };
    window.addEventListener(SHELL_OPENED_URL_EVENT, listener);
    return () => window.removeEventListener(SHELL_OPENED_URL_EVENT, listener);
  }, []);

  // In a browser the address the page was opened with came from outside (the
  // sync link another device shows); it is examined once, as it arrives. Later
  // locations come from the interface or from content (a recipe's source
  // address, a page's links), and inside an app the start address is the
  // app's own: those never raise the question.
  const arrival = useRef(isNativeApp() ? null : location);
  useEffect(() => {
    const start = arrival.current;
    arrival.current = null;
    if (start === null) return;
    const clean = withoutSyncLink(start);
    offer(examineSyncLink(start, isRecoveryPhrase), `${clean.pathname}${clean.search}${clean.hash}`);
  }, []);

  return (
    <>
      {children}
      {question !== null && <SyncLinkQuestion onAnswer={question.answer} />}
    </>
  );
}
