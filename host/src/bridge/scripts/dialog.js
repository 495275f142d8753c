// Native dialogs, and the page's alert and confirm through them: alert does
// not wait, confirm returns a promise of the answer.
(() => {
  const host = window.__SORBEL__;
  if (!host) return;
  const { invoke } = host;
  const text = (value) => (value === undefined ? "" : String(value));
  host.dialog = {
    open: ({ title, filters = [] } = {}) => invoke("dialogs", "open", { title, multiple: false, filters }),
    message: (message, options = {}) => invoke("dialogs", "message", { message: text(message), title: options.title }),
    confirm: (message, options = {}) => invoke("dialogs", "confirm", { message: text(message), title: options.title }),
  };
  window.alert = (message) => {
    host.dialog.message(message).catch(() => {});
  };
  window.confirm = (message) => host.dialog.confirm(message);
})();
