// The host's file services as the picture code uses them. Whether the page runs
// inside the host at all is the kit's `isDesktopHost`.

export type HostFileFilter = { readonly name: string; readonly extensions: readonly string[] };

/** The host's open-file dialog and file read, as its page scripts offer them. */
export type HostFiles = {
  readonly dialog: { readonly open: (options: { title?: string; filters?: readonly HostFileFilter[] }) => Promise<string | null> };
  /** The file's bytes, read from the host piece by piece and held by the browser as a `Blob`. */
  readonly fs: { readonly readFileBlob: (path: string, type?: string) => Promise<Blob> };
};

/** The host's file services; throws where the page runs outside the host or its scripts are not yet in place. */
export function hostFiles(): HostFiles {
  const host = typeof window === "undefined" ? undefined : (window as unknown as { __SORBEL__?: Partial<HostFiles> }).__SORBEL__;
  if (host?.dialog === undefined || host.fs === undefined) throw new Error("The host offers no file dialog");
  return host as HostFiles;
}
