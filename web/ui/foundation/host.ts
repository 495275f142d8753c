// Where the interface runs: inside the desktop host, inside a mobile shell, or
// in a plain browser. Read anew at each call, since a host may add its objects
// after this module has loaded.

/** The mobile shell's global object; no shell ships with this program, so it is never set here. */
export const MOBILE_SHELL_GLOBAL = "__SORBEL_SHELL__";

const globalWindow = (): Record<string, unknown> | undefined =>
  typeof window === "undefined" ? undefined : (window as unknown as Record<string, unknown>);

export function isDesktopHost(): boolean {
  const w = globalWindow();
  return w !== undefined && (w.__SORBEL__ != null || w.__SORBEL_BRIDGE__ != null);
}

export function isMobileShell(): boolean {
  const w = globalWindow();
  return w !== undefined && w[MOBILE_SHELL_GLOBAL] != null;
}

export function isNativeApp(): boolean {
  return isDesktopHost() || isMobileShell();
}
