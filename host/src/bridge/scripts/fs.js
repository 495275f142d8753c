// Reading a file the user chose, as bytes.
(() => {
  const host = window.__SORBEL__;
  const bridge = window.__SORBEL_BRIDGE__;
  if (!host || !bridge) return;
  host.fs = {
    readFile: async (path) => bridge.fromBase64(await bridge.invoke("file-system", "read_file", { path })),
  };
})();
