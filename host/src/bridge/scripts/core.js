// The host's public interface object: commands, channels, events, the window.
(() => {
  const bridge = window.__SORBEL_BRIDGE__;
  if (!bridge || window.__SORBEL__) return;
  const { invoke, register, unregister } = bridge;

  // A channel carries a stream of messages from one command back to the page.
  class Channel {
    constructor() {
      this.onmessage = () => {};
      this.id = register((message) => this.onmessage(message));
    }
    close() {
      unregister(this.id);
    }
  }

  const event = {
    async listen(name, handler) {
      const handlerId = register((message) => handler(message));
      try {
        const id = await invoke("event", "listen", { event: name, handler: handlerId });
        return () => {
          unregister(handlerId);
          return invoke("event", "unlisten", { event: name, id });
        };
      } catch (e) {
        unregister(handlerId);
        throw e;
      }
    },
    emit: (name, payload = null) => invoke("event", "emit", { event: name, payload }),
  };

  const host = {
    invoke,
    Channel,
    event,
    app: {
      getName: () => invoke("app", "name"),
      getVersion: () => invoke("app", "version"),
      getIdentifier: () => invoke("app", "identifier"),
    },
    window: {
      isMaximized: () => invoke("window", "is_maximized"),
      toggleMaximize: () => invoke("window", "toggle_maximize"),
      startDragging: () => invoke("window", "start_dragging"),
    },
  };
  Object.defineProperty(window, "__SORBEL__", { value: host });
})();
