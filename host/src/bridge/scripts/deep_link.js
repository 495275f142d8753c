// Links of the program's URL scheme; each announcement is a list of link texts.
(() => {
  const host = window.__SORBEL__;
  if (!host) return;
  host.deepLink = {
    getCurrent: () => host.invoke("deep-links", "get_current"),
    onOpenUrl: (handler) => host.event.listen("opened-link", (message) => handler(message.payload)),
  };
})();
