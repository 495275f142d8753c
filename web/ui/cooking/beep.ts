// The tone a finished timer plays. Browsers let audio start only from a user's
// gesture, so the context is made (or resumed) in the tap that starts a timer
// and reused when the timer rings later. Every failure is silent: a timer that
// cannot beep still shows that it finished.

export const BEEP_HZ = 880;
export const BEEP_GAIN = 0.3;
export const BEEP_SECONDS = 0.5;

/** What the beeper uses of `AudioContext`; tests pass a recording stand-in. */
export type ToneContext = Pick<AudioContext, "state" | "currentTime" | "destination" | "resume" | "close" | "createOscillator" | "createGain">;

export type Beeper = {
  /** Call in a user's gesture: makes the context, or resumes a suspended one. */
  readonly prepare: () => void;
  readonly beep: () => void;
  readonly close: () => void;
};

const ignore = (): void => {};

function defaultContext(): ToneContext | null {
  return typeof AudioContext === "function" ? new AudioContext() : null;
}

export function createBeeper(makeContext: () => ToneContext | null = defaultContext): Beeper {
  let context: ToneContext | null = null;
  const ensure = (): ToneContext | null => {
    try {
      context ??= makeContext();
      if (context !== null && context.state === "suspended") context.resume().catch(ignore);
    } catch {
      context = null;
    }
    return context;
  };
  return {
    prepare: () => void ensure(),
    beep: () => {
      const audio = ensure();
      if (audio === null) return;
      try {
        const oscillator = audio.createOscillator();
        const gain = audio.createGain();
        oscillator.frequency.value = BEEP_HZ;
        gain.gain.value = BEEP_GAIN;
        oscillator.connect(gain).connect(audio.destination);
        const start = audio.currentTime;
        oscillator.start(start);
        oscillator.stop(start + BEEP_SECONDS);
      } catch {
        // no output device, or a context the browser closed
      }
    },
    close: () => {
      const audio = context;
      context = null;
      if (audio === null) return;
      try {
        audio.close().catch(ignore);
      } catch {
        // already closed
      }
    },
  };
}
