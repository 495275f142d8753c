// The camera QR scanner: our own camera stream and frame loop over the
// barcode detector's WebAssembly decoder, which is served from our origin.

import { BarcodeDetector, prepareZXingModule } from "barcode-detector/ponyfill";
import readerWasmUrl from "zxing-wasm/reader/zxing_reader.wasm?url";
import type { RunningScanner } from "./scan-session.ts";

export const SCAN_FRAMES_PER_SECOND = 10;
/** The scan box: this share of the video's shorter side, in whole pixels. */
export const SCAN_BOX_SHARE = 0.7;

// The decoder would fetch its .wasm from a public CDN unless told where ours is.
const decoderOverrides = { locateFile: (path: string, prefix: string) => (path.endsWith(".wasm") ? readerWasmUrl : prefix + path) };
prepareZXingModule({ overrides: decoderOverrides, fireImmediately: false });

/** Loads the decoder while the camera starts; a failure shows up again, and is told, at the first frame. */
const warmDecoder = () => void prepareZXingModule({ overrides: decoderOverrides, fireImmediately: true }).catch(() => {});

export const scanBoxSide = (width: number, height: number): number => Math.floor(SCAN_BOX_SHARE * Math.min(width, height));

export type CameraScannerOptions = {
  readonly mediaDevices?: Pick<MediaDevices, "getUserMedia">;
  readonly detector?: Pick<BarcodeDetector, "detect">;
};

const stopTracks = (stream: MediaStream) => stream.getTracks().forEach((track) => track.stop());

/** Shows the back camera in the element and reads the centre box ten times a second. */
export async function startCameraScanner(
  element: HTMLElement,
  onText: (text: string) => void,
  { mediaDevices = navigator.mediaDevices, detector = new BarcodeDetector({ formats: ["qr_code"] }) }: CameraScannerOptions = {},
): Promise<RunningScanner> {
  warmDecoder();
  const stream = await mediaDevices.getUserMedia({ video: { facingMode: "environment" }, audio: false });
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.className = "size-full object-cover";
  video.srcObject = stream;
  try {
    element.append(video);
    await video.play();
  } catch (error) {
    stopTracks(stream);
    video.remove();
    throw error;
  }

  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d", { willReadFrequently: true });
  let stopped = false;
  let busy = false;
  let warned = false;
  const readFrame = async () => {
    if (stopped || busy || context === null || video.videoWidth === 0) return;
    busy = true;
    try {
      const side = scanBoxSide(video.videoWidth, video.videoHeight);
      canvas.width = side;
      canvas.height = side;
      context.drawImage(video, (video.videoWidth - side) / 2, (video.videoHeight - side) / 2, side, side, 0, 0, side, side);
      const found = await detector.detect(canvas);
      const text = found[0]?.rawValue;
      if (!stopped && text !== undefined) onText(text);
    } catch (error) {
      // A frame that cannot be read is skipped like one without a code; a decoder that never loads is worth one line.
      if (!warned) console.warn("QR decoding failed:", error instanceof Error ? error.name : typeof error);
      warned = true;
    } finally {
      busy = false;
    }
  };
  // The first frame at once, then ten a second.
  void readFrame();
  const loop = setInterval(() => void readFrame(), 1000 / SCAN_FRAMES_PER_SECOND);

  return {
    stop: () => {
      stopped = true;
      clearInterval(loop);
      stopTracks(stream);
      video.srcObject = null;
      video.remove();
    },
  };
}
