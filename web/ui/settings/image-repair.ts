// The texts of the image repair: its progress and the notice for its result.
import type { RecompressResult } from "../recipes/images/recompress.ts";

export const SCANNING_TEXT = "Scanning images...";
export const REPAIR_FAILED_MESSAGE = "Failed to recompress images.";

export const compressingText = (done: number, total: number): string => `Compressing ${done}/${total}...`;

export type RepairNotice = { readonly kind: "info" | "success"; readonly text: string };

export function repairNotice({ total, recompressed, failed }: RecompressResult): RepairNotice {
  if (total === 0) return { kind: "info", text: "All images are already optimized for sync." };
  const done = `Recompressed ${recompressed} image${recompressed === 1 ? "" : "s"}.`;
  return { kind: "success", text: failed > 0 ? `${done} ${failed} failed.` : done };
}
