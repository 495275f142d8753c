// The host's opened-link service, typed. Loaded on first use only, so nothing
// of the host's wrappers runs while the interface starts.

type HostDeepLink = {
  getCurrent(): Promise<unknown>;
  onOpenUrl(handler: (payload: unknown) => void): Promise<() => unknown>;
};

const hostDeepLink = (): HostDeepLink | undefined =>
  (window as unknown as { __SORBEL__?: { deepLink?: HostDeepLink } }).__SORBEL__?.deepLink;

/** Subscribes to opened-link announcements; the promise gives the function that ends it. */
export async function listenOpenedLinks(handler: (payload: unknown) => void): Promise<() => void> {
  const deepLink = hostDeepLink();
  if (deepLink === undefined) return () => {};
  const unlisten = await deepLink.onOpenUrl(handler);
  return () => {
    void Promise.resolve(unlisten()).catch(() => {});
  };
}

/** The link the program was started with, handed out once per launch; null when there is none. */
export async function takeStartLink(): Promise<unknown> {
  const deepLink = hostDeepLink();
  return deepLink === undefined ? null : deepLink.getCurrent();
}
