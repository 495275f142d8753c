// The notice and host pieces the picture code uses, behind one import so the
// shell's own versions can take their place in one spot.

import { toast as notices } from "sonner";

export const toast = {
  error: (text: string): void => void notices.error(text),
};

export type HostFileFilter = { readonly name: string; readonly extensions: readonly string[] };

/** The host's open-file dialog and file read, as its page scripts offer them. */
export type HostFiles = {
  readonly dialog: { readonly open: (options: { title?: string; filters?: readonly HostFileFilter[] }) => Promise<string | null> };
  readonly fs: { readonly readFile: (path: string) => Promise<Uint8Array> };
};

const hostObject = (): Partial<HostFiles> | undefined =>
  typeof window === "undefined" ? undefined : (window as unknown as { __SORBEL__?: Partial<HostFiles> }).__SORBEL__;

export function isDesktopHost(): boolean {
  return hostObject() != null;
}

/** The host's file services; throws where the page runs outside the host. */
export function hostFiles(): HostFiles {
  const host = hostObject();
  if (host?.dialog === undefined || host.fs === undefined) throw new Error("The host offers no file dialog");
  return host as HostFiles;
}
