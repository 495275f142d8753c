// Version comparison for the mobile shell's bundles. The desktop host compares
// versions itself; only the shell's manifest is compared here.

/** The version of the bundle that ships inside the mobile shell, which reports it as "builtin". */
export const BUILTIN_BUNDLE_VERSION = "0.2.0";

/** The shell's bundle version as a comparable version text. */
export function bundleVersion(reported: string): string {
  return reported === "builtin" ? BUILTIN_BUNDLE_VERSION : reported;
}

// A part that is not a plain number compares as neither greater nor smaller.
function parts(version: string): number[] {
  return version
    .replace(/^v/, "")
    .split(".")
    .map((part) => (/^\d+$/.test(part) ? Number(part) : Number.NaN));
}

/** Whether `remote` is a newer version than `current`: numeric parts from the first, a missing part counting 0. */
export function isNewerVersion(current: string, remote: string): boolean {
  if (current === remote) return false;
  const a = parts(current);
  const b = parts(remote);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const mine = a[i] ?? 0;
    const theirs = b[i] ?? 0;
    if (theirs > mine) return true;
    if (theirs < mine) return false;
  }
  return false;
}
