import { useEffect, useState } from "react";

export const MOBILE_BREAKPOINT = 768;
export const DESKTOP_BREAKPOINT = 1024;

export type DeviceClass = "mobile" | "tablet" | "desktop";

export function deviceClassForWidth(width: number): DeviceClass {
  if (width < MOBILE_BREAKPOINT) return "mobile";
  if (width < DESKTOP_BREAKPOINT) return "tablet";
  return "desktop";
}

// Both hooks start from the wide form so the first render is the same everywhere
// (before mounting there is no window to measure); they switch right after mounting.

/** Whether the window is narrower than the desktop breakpoint. */
export function useIsMobile(): boolean {
  const [isMobile, setIsMobile] = useState(false);
  useEffect(() => {
    const query = window.matchMedia(`(max-width: ${DESKTOP_BREAKPOINT - 1}px)`);
    const update = () => setIsMobile(window.innerWidth < DESKTOP_BREAKPOINT);
    query.addEventListener("change", update);
    update();
    return () => query.removeEventListener("change", update);
  }, []);
  return isMobile;
}

export function useDeviceClass(): DeviceClass {
  const [deviceClass, setDeviceClass] = useState<DeviceClass>("desktop");
  useEffect(() => {
    const queries = [MOBILE_BREAKPOINT, DESKTOP_BREAKPOINT].map((px) => window.matchMedia(`(max-width: ${px - 1}px)`));
    const update = () => setDeviceClass(deviceClassForWidth(window.innerWidth));
    for (const q of queries) q.addEventListener("change", update);
    update();
    return () => {
      for (const q of queries) q.removeEventListener("change", update);
    };
  }, []);
  return deviceClass;
}
