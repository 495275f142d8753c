// The settings benchmarks' page: drawing the sync code, and the camera scanner
// from its start to the first decoded text (over a fake camera's film).
import { generateMnemonic } from "@scure/bip39";
import { wordlist } from "@scure/bip39/wordlists/english.js";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { syncLinkFor } from "../ui/foundation/sync-link.ts";
import { startCameraScanner } from "../ui/settings/camera-scanner.ts";
import { SyncQrCode } from "../ui/settings/sync-devices-card.tsx";

const root = createRoot(document.getElementById("root")!);

/** Milliseconds per drawing of a new 24-word link's code, committed to the page. */
function renderQr(rounds: number): number[] {
  const links = Array.from({ length: rounds }, () => syncLinkFor(generateMnemonic(wordlist, 256)));
  return links.map((link) => {
    const start = performance.now();
    flushSync(() => root.render(<SyncQrCode link={link} />));
    return performance.now() - start;
  });
}

/** Milliseconds from each scanner start to its first text; the texts must all be `expected`. */
async function scan(rounds: number, expected: string): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const area = document.createElement("div");
    area.style.width = "320px";
    area.style.height = "320px";
    document.body.append(area);
    const start = performance.now();
    let resolveText: (text: string) => void = () => {};
    const text = new Promise<string>((resolve) => (resolveText = resolve));
    const scanner = await startCameraScanner(area, resolveText);
    const read = await text;
    times.push(performance.now() - start);
    scanner.stop();
    area.remove();
    if (read !== expected) throw new Error("the scanner read another text");
  }
  return times;
}

/** Draws the code of a new link and answers the link. */
function show(): string {
  const link = syncLinkFor(generateMnemonic(wordlist, 256));
  flushSync(() => root.render(<SyncQrCode link={link} />));
  return link;
}

Object.assign(window, { settingsBench: { renderQr, scan, show } });
document.title = "ready";
