// The style sheet's type faces, loaded ahead of need while the page is idle. A
// browser fetches a face only when text first needs it: the first screen to use
// a weight would lay its text out in a fallback font, looked up on the spot
// (tens of milliseconds in one frame), and again once the face arrives.
import { preloadWhenIdle } from "./lazy-part.ts";

/** What of a `FontFaceSet` is read here: its declared faces, and loading one font. */
export type FaceSet = Iterable<Pick<FontFace, "family" | "weight" | "style">> & Pick<FontFaceSet, "load">;

const unquoted = (family: string): string => family.replace(/^["']|["']$/g, "");

/**
 * One load per declared family, weight and style, for Latin text: the faces of
 * other ranges (Latin Extended) are left until text needs them.
 */
export function typeFacePreloads(fonts: FaceSet): (() => Promise<unknown>)[] {
  const fontsToLoad = new Set<string>();
  for (const face of fonts) fontsToLoad.add(`${face.style} ${face.weight} 16px "${unquoted(face.family)}"`);
  return [...fontsToLoad].map((font) => () => fonts.load(font, "A"));
}

let preloading = false;

/** Loads the page's type faces while it is idle, once per page; later calls do nothing. */
export function preloadTypeFacesWhenIdle(): void {
  if (preloading || typeof document === "undefined") return;
  preloading = true;
  preloadWhenIdle(typeFacePreloads(document.fonts));
}
