// Keeps the screen on while `active`: a "screen" wake lock, asked for again each
// time the page shows, since the platform drops it whenever the page hides.
// Where there is no wake lock, or the request is refused, nothing happens.
import { useEffect, useState } from "react";

export function useWakeLock(active: boolean): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const wakeLock = typeof navigator === "undefined" ? undefined : navigator.wakeLock;
    if (!active || wakeLock === undefined) return;
    let open = true;
    let sentinel: WakeLockSentinel | null = null;
    const drop = (lock: WakeLockSentinel) => {
      lock.release().catch(() => {});
    };
    const request = async () => {
      try {
        const lock = await wakeLock.request("screen");
        if (!open) return drop(lock);
        const previous = sentinel;
        sentinel = lock;
        if (previous !== null && !previous.released) drop(previous);
        lock.addEventListener("release", () => {
          if (sentinel !== lock) return;
          sentinel = null;
          if (open) setHeld(false);
        });
        setHeld(true);
      } catch {
        // refused (page hidden, power saving, policy): the screen may sleep
      }
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") void request();
    };
    void request();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      open = false;
      document.removeEventListener("visibilitychange", onVisibility);
      if (sentinel !== null) drop(sentinel);
      sentinel = null;
      setHeld(false);
    };
  }, [active]);
  return held;
}
