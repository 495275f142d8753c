// Log lines from the page to the host. No logging service runs and logging is
// not granted to the window, so the host refuses every line; the interface
// writes to its own console instead.
(() => {
  const host = window.__SORBEL__;
  if (!host) return;
  const line = (level) => (message) => host.invoke("log", "log", { level, message: String(message) });
  host.log = { trace: line(1), debug: line(2), info: line(3), warn: line(4), error: line(5) };
})();
