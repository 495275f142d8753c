// The update banner's place at the root; it shows nothing until the update check is built.
export function UpdateBanner(): null {
  return null;
}
