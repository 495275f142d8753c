// Mounted once at the root, inside the router: the last location is recorded,
// and links from outside (the host, the mobile shell, the page's own address)
// are routed.
import { useEffect, useRef, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { invalidMnemonicMessage, isRecoveryPhrase } from "../../model/store-setup.ts";
import { isDesktopHost, isMobileShell } from "./host.ts";
import { handleOpenedUrl, linkTexts } from "./opened-links.ts";
import { saveNavState } from "./session-state.ts";
import { SYNCING_MESSAGE, SYNC_LINK_QUESTION, examineSyncLink, withoutSyncLink, withoutSyncParams } from "./sync-link.ts";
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

export function DeepLinkHandler({ children, restore }: DeepLinkHandlerProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const latest = useRef({ navigate, restore });
  latest.current = { navigate, restore };
  const mounted = useRef(true);
  const asking = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const route = (payload: unknown) => {
    if (!mounted.current) return;
    for (const url of linkTexts(payload)) handleOpenedUrl(url, (to, options) => latest.current.navigate(to, options));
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

  const { pathname, search, hash } = location;
  useEffect(() => {
    if (asking.current) return;
    const finding = examineSyncLink({ search, hash }, isRecoveryPhrase);
    if (finding.kind === "none") return;
    const clean = withoutSyncLink({ pathname, search, hash });
    if (finding.kind === "invalid") {
      toast.error(invalidMnemonicMessage);
      latest.current.navigate(clean, { replace: true });
      return;
    }
    asking.current = true;
    // Inside the host the confirmation answers through a promise, which is always truthy.
    void Promise.resolve(window.confirm(SYNC_LINK_QUESTION)).then((yes) => {
      asking.current = false;
      if (!mounted.current) return;
      if (yes) {
        void latest.current.restore(finding.phrase);
        toast.success(SYNCING_MESSAGE);
        latest.current.navigate(clean, { replace: true });
      } else {
        latest.current.navigate("/recipes", { replace: true });
      }
    });
  }, [pathname, search, hash]);

  return children;
}
