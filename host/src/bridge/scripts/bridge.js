// The command bridge: carries {key, id, service, command, args} to the host
// and settles each call's promise when the host answers. Only the host's own
// top document gets it; the invocation key lives in this closure.
(() => {
  if (window.top !== window || location.origin !== "@HOST_ORIGIN@" || window.__SORBEL_BRIDGE__) return;
  const key = "@INVOCATION_KEY@";
  const post = window["@BINDING@"];
  if (typeof post !== "function") return;
  const callbacks = new Map();
  let next = 1;
  const register = (fn, once = false) => {
    const id = next++;
    callbacks.set(id, { fn, once });
    return id;
  };
  const unregister = (id) => callbacks.delete(id);
  const invoke = (service, command, args = {}) =>
    new Promise((resolve, reject) => {
      const id = register((ok, value) => (ok ? resolve(value) : reject(value)), true);
      try {
        post(JSON.stringify({ key, id, service, command, args }));
      } catch (e) {
        unregister(id);
        reject(String(e));
      }
    });
  const settle = (id, ok, value) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(ok, value);
  };
  const deliver = (id, message) => {
    const entry = callbacks.get(id);
    if (entry) entry.fn(message);
  };
  // File inputs the host can put a chosen file into, by id, so the browser
  // reads the file from disk itself (fs.js).
  const fileInputs = new Map();
  let nextInput = 1;
  const newFileInput = () => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    const id = nextInput++;
    fileInputs.set(id, input);
    return { id, input, release: () => fileInputs.delete(id) };
  };
  const fileInput = (id) => fileInputs.get(id) ?? null;
  const toBase64 = (bytes) => {
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const s = atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  };
  Object.defineProperty(window, "__SORBEL_BRIDGE__", {
    value: Object.freeze({ invoke, register, unregister, settle, deliver, toBase64, fromBase64, newFileInput, fileInput }),
  });
})();
