// The drag band: a left press on an element marked with the drag-region
// attribute (not "false") stops there and asks the host to drag the window,
// or on a double press to toggle it between maximized and normal.
(() => {
  const host = window.__SORBEL__;
  if (!host) return;
  const ATTRIBUTE = "data-sorbel-drag-region";
  document.addEventListener(
    "mousedown",
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      const value = e.target.getAttribute(ATTRIBUTE);
      if (value === null || value === "false") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const command = e.detail === 2 ? "toggle_maximize" : e.detail === 1 ? "start_dragging" : null;
      if (command) host.invoke("window", command).catch(() => {});
    },
    true,
  );
})();
