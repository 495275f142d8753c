// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createBeeper, type ToneContext } from "./beep.ts";
import { useCookingTimers } from "./use-cooking-timers.ts";

type Tone = { frequency: number; gain: number; start: number; stop: number };

/** An `AudioContext` stand-in that records every tone it is asked to play. */
function recordingAudio() {
  const tones: Tone[] = [];
  let made = 0;
  let resumed = 0;
  const make = (): ToneContext => {
    made++;
    const context = {
      state: "suspended" as AudioContextState,
      currentTime: 12,
      destination: {} as AudioDestinationNode,
      resume: async () => {
        resumed++;
        context.state = "running";
      },
      close: async () => {},
      createGain: () => {
        const node = { gain: { value: 1 }, connect: (next: unknown) => next };
        return node as unknown as GainNode;
      },
      createOscillator: () => {
        const tone = { frequency: 0, gain: 0, start: NaN, stop: NaN };
        const node = {
          frequency: { value: 440 },
          connect: (gain: { gain: { value: number } }) => {
            tone.gain = gain.gain.value;
            return { connect: () => undefined };
          },
          start: (at: number) => {
            tone.start = at;
            tone.frequency = node.frequency.value;
          },
          stop: (at: number) => {
            tone.stop = at;
            tones.push(tone);
          },
        };
        return node as unknown as OscillatorNode;
      },
    };
    return context;
  };
  return { tones, make, made: () => made, resumed: () => resumed };
}

let audio: ReturnType<typeof recordingAudio>;

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  audio = recordingAudio();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const render = () => renderHook(() => useCookingTimers({ makeBeeper: () => createBeeper(audio.make) }));
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("useCookingTimers", () => {
  test("start counts down once a second; a tick that changes nothing keeps the same list", () => {
    const { result } = render();
    const empty = result.current.timers;
    advance(3000);
    expect(result.current.timers).toBe(empty);

    let id = "";
    act(() => void (id = result.current.startTimer("5 minutes", 300)));
    expect(result.current.timers).toEqual([
      expect.objectContaining({ id, label: "5 minutes", totalSeconds: 300, remainingSeconds: 300, isRunning: true, isFinished: false }),
    ]);
    advance(2000);
    expect(result.current.timers[0]!.remainingSeconds).toBe(298);

    act(() => result.current.pauseTimer(id));
    const paused = result.current.timers;
    advance(5000);
    expect(result.current.timers).toBe(paused);
    expect(paused[0]).toMatchObject({ remainingSeconds: 298, isRunning: false });
  });

  test("pause keeps the time left, resume and reset count from a new deadline, dismiss removes", () => {
    const { result } = render();
    let id = "";
    act(() => void (id = result.current.startTimer("1 minute", 60)));
    advance(10_400);
    act(() => result.current.pauseTimer(id));
    expect(result.current.timers[0]).toMatchObject({ remainingSeconds: 50, isRunning: false });
    advance(30_000);
    act(() => result.current.pauseTimer(id));
    expect(result.current.timers[0]).toMatchObject({ remainingSeconds: 50, isRunning: true });
    advance(1000);
    expect(result.current.timers[0]!.remainingSeconds).toBe(49);
    act(() => result.current.resetTimer(id));
    expect(result.current.timers[0]).toMatchObject({ remainingSeconds: 60, isRunning: true, isFinished: false });
    advance(1000);
    expect(result.current.timers[0]!.remainingSeconds).toBe(59);
    act(() => result.current.dismissTimer(id));
    expect(result.current.timers).toEqual([]);
  });

  test("a timer started between two seconds of the session reaches 0 when its time is up, not a beat later", () => {
    const { result } = render();
    advance(400);
    act(() => void result.current.startTimer("6 seconds", 6));
    advance(5990);
    expect(result.current.timers[0]).toMatchObject({ remainingSeconds: 1, isFinished: false });
    advance(15);
    expect(result.current.timers[0]).toMatchObject({ remainingSeconds: 0, isFinished: true });
    expect(audio.tones.length).toBeGreaterThan(0);
  });

  test("taps between two ticks are all kept by the next tick", () => {
    const { result } = render();
    let first = "";
    act(() => void (first = result.current.startTimer("2 minutes", 120)));
    advance(1000);
    advance(300);
    act(() => void result.current.startTimer("30 seconds", 30));
    advance(200);
    act(() => result.current.pauseTimer(first));
    advance(500);
    expect(result.current.timers.map((t) => [t.label, t.remainingSeconds, t.isRunning])).toEqual([
      ["2 minutes", 119, false],
      ["30 seconds", 30, true],
    ]);
  });

  test("time the window was throttled for comes off at the next tick, or as soon as it shows", () => {
    const { result } = render();
    act(() => void result.current.startTimer("10 minutes", 600));
    act(() => void result.current.startTimer("10 minutes", 600));
    // Hidden: no interval ran for a minute, but the clock moved on.
    vi.setSystemTime(Date.now() + 60_000);
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(result.current.timers.map((t) => t.remainingSeconds)).toEqual([540, 540]);
    vi.setSystemTime(Date.now() + 60_000);
    advance(1000);
    expect(result.current.timers.map((t) => t.remainingSeconds)).toEqual([479, 479]);
  });

  test("a finish sets 0, not running, finished, and beeps once at 880 Hz, gain 0.3, for 0.5 s", () => {
    const { result } = render();
    let id = "";
    act(() => void (id = result.current.startTimer("5 seconds", 5)));
    // The tap that starts the timer makes the audio context and resumes it.
    expect([audio.made(), audio.resumed()]).toEqual([1, 1]);
    advance(4000);
    expect(audio.tones).toEqual([]);
    advance(1000);
    expect(result.current.timers[0]).toMatchObject({ remainingSeconds: 0, isRunning: false, isFinished: true });
    expect(audio.tones).toEqual([{ frequency: 880, gain: 0.3, start: 12, stop: 12.5 }]);
    const finished = result.current.timers;
    advance(10_000);
    expect(audio.tones).toHaveLength(1);
    expect(result.current.timers).toBe(finished);
    // Pausing a finished timer changes nothing; a reset rings again at its next finish.
    act(() => result.current.pauseTimer(id));
    expect(result.current.timers).toBe(finished);
    act(() => result.current.resetTimer(id));
    advance(5000);
    expect(audio.tones).toHaveLength(2);
    expect(audio.made()).toBe(1);
  });

  test("audio that cannot start is ignored and the timer still finishes", () => {
    const { result } = renderHook(() =>
      useCookingTimers({
        makeBeeper: () =>
          createBeeper(() => {
            throw new Error("no audio");
          }),
      }),
    );
    act(() => void result.current.startTimer("1 second", 1));
    advance(1000);
    expect(result.current.timers[0]).toMatchObject({ isFinished: true, remainingSeconds: 0 });
  });
});
