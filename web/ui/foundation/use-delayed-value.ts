import { useEffect, useState } from "react";

/** The value as it was `ms` after its last change: every change restarts the wait. */
export function useDelayedValue<T>(value: T, ms: number): T {
  const [delayed, setDelayed] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDelayed(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return delayed;
}
