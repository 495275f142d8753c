// Whether a screen has been on show since the page loaded: until then the
// window is starting up, and what a screen does first is timed against the
// start-up; after it, a screen that mounts is one the person came back to.
let shown = false;

export const firstScreenShown = (): boolean => shown;

export function markFirstScreenShown(): void {
  shown = true;
}
