// Self-update: check for a newer signed package, then download and install it
// with progress events {event: "Started" | "Progress" | "Finished", data}.
(() => {
  const host = window.__SORBEL__;
  if (!host) return;
  const { invoke, Channel } = host;
  host.updater = {
    async check() {
      const offer = await invoke("updater", "check");
      if (!offer) return null;
      return {
        ...offer,
        async downloadAndInstall(onEvent = () => {}) {
          const channel = new Channel();
          channel.onmessage = onEvent;
          try {
            return await invoke("updater", "download_and_install", { id: offer.id, channel: channel.id });
          } finally {
            channel.close();
          }
        },
      };
    },
  };
})();
