// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { QrScanDialog } from "./qr-scan-dialog.tsx";
import { createScanSession, type RunningScanner, type StartScanner } from "./scan-session.ts";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Start = {
  element: HTMLElement;
  onText: (text: string) => void;
  tracks: { stop: ReturnType<typeof vi.fn> }[];
  resolve(): Promise<void>;
  reject(error: unknown): Promise<void>;
};

/** A camera whose starts the test finishes; a started one owns two tracks that `stop` ends. */
function fakeCamera() {
  const starts: Start[] = [];
  const startScanner: StartScanner = (element, onText) =>
    new Promise<RunningScanner>((resolve, reject) => {
      const tracks = [{ stop: vi.fn() }, { stop: vi.fn() }];
      starts.push({
        element,
        onText,
        tracks,
        resolve: () => act(async () => resolve({ stop: () => tracks.forEach((t) => t.stop()) })),
        reject: (error) => act(async () => reject(error)),
      });
    });
  return { starts, startScanner };
}

function renderDialog(camera: ReturnType<typeof fakeCamera>) {
  const onScan = vi.fn();
  const changes: boolean[] = [];
  let setOpen: (open: boolean) => void = () => {};
  function Harness() {
    const [open, set] = useState(true);
    setOpen = set;
    return (
      <QrScanDialog
        open={open}
        onOpenChange={(next) => {
          changes.push(next);
          set(next);
        }}
        onScan={onScan}
        startScanner={camera.startScanner}
      />
    );
  }
  render(<Harness />);
  return { onScan, changes, setOpen: (open: boolean) => act(() => setOpen(open)) };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("QrScanDialog", () => {
  test("the camera starts 150 ms after opening, on the qr-reader area, and one text is delivered", async () => {
    const camera = fakeCamera();
    const { onScan, changes } = renderDialog(camera);
    expect(screen.getByText("Starting camera...")).toBeTruthy();
    await advance(149);
    expect(camera.starts).toHaveLength(0);
    await advance(1);
    expect(camera.starts).toHaveLength(1);
    expect(camera.starts[0]!.element.id).toBe("qr-reader");
    await camera.starts[0]!.resolve();
    expect(screen.queryByText("Starting camera...")).toBeNull();

    act(() => {
      camera.starts[0]!.onText("first");
      camera.starts[0]!.onText("second");
    });
    expect(onScan.mock.calls).toEqual([["first"]]);
    expect(changes).toEqual([false]);
    expect(camera.starts[0]!.tracks.every((t) => t.stop.mock.calls.length === 1)).toBe(true);
  });

  test.each([
    ["a denied camera", new DOMException("Permission denied", "NotAllowedError"), "Camera permission denied. Please allow camera access."],
    ["no camera", new DOMException("Requested device not found", "NotFoundError"), "No camera found. Please use a device with a camera."],
    ["a message naming NotFound", new Error("NotFoundError: gone"), "No camera found. Please use a device with a camera."],
    ["an error without a message", new Error(""), "Failed to start camera"],
    ["a thrown non-error", "nope", "Failed to start camera"],
    ["any other message as it is", new Error("Could not start video source"), "Could not start video source"],
  ])("%s is shown in the dialog", async (_case, error, text) => {
    const camera = fakeCamera();
    renderDialog(camera);
    await advance(150);
    await camera.starts[0]!.reject(error);
    expect(screen.getByRole("alert").textContent).toContain(text);
    expect(screen.queryByText("Starting camera...")).toBeNull();
  });

  test("Try Again closes the dialog and starts the camera again about 250 ms later", async () => {
    const camera = fakeCamera();
    const { changes } = renderDialog(camera);
    await advance(150);
    await camera.starts[0]!.reject(new DOMException("Permission denied", "NotAllowedError"));
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    expect(changes).toEqual([false]);
    await advance(100);
    expect(changes).toEqual([false, true]);
    expect(screen.queryByRole("alert")).toBeNull();
    await advance(149);
    expect(camera.starts).toHaveLength(1);
    await advance(1);
    expect(camera.starts).toHaveLength(2);
  });

  test("a camera that comes up after Cancel is stopped at once and delivers nothing", async () => {
    const camera = fakeCamera();
    const { onScan } = renderDialog(camera);
    await advance(150);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await camera.starts[0]!.resolve();
    expect(camera.starts[0]!.tracks.map((t) => t.stop.mock.calls.length)).toEqual([1, 1]);
    act(() => camera.starts[0]!.onText("late"));
    expect(onScan).not.toHaveBeenCalled();
  });

  test("closing before the delay cancels the start; opening again starts once", async () => {
    const camera = fakeCamera();
    const { setOpen } = renderDialog(camera);
    await advance(100);
    await setOpen(false);
    await advance(500);
    expect(camera.starts).toHaveLength(0);
    await setOpen(true);
    await advance(150);
    expect(camera.starts).toHaveLength(1);
  });
});

describe("scan session", () => {
  test("an open while a start is under way is ignored, until that start has settled", async () => {
    const camera = fakeCamera();
    const element = document.createElement("div");
    const session = createScanSession({ element: () => element, startScanner: camera.startScanner, show: () => {}, deliver: () => {} });
    session.open();
    session.open();
    await advance(150);
    session.open();
    await advance(150);
    expect(camera.starts).toHaveLength(1);
    await camera.starts[0]!.reject(new Error("busy"));
    session.open();
    await advance(150);
    expect(camera.starts).toHaveLength(2);
  });

  test("without the area there is no start, only its error", async () => {
    const camera = fakeCamera();
    const shown: unknown[] = [];
    const session = createScanSession({ element: () => null, startScanner: camera.startScanner, show: (v) => shown.push(v), deliver: () => {} });
    session.open();
    await advance(150);
    expect(camera.starts).toHaveLength(0);
    expect(shown.at(-1)).toEqual({ starting: false, error: "Scanner element not found" });
  });
});
