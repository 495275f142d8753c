// Reading a file the user chose. Where it can, the host puts the file into a
// file input of the page and the browser reads it from disk. Otherwise the
// host answers one piece at a time (its last byte 1 at the end of the file,
// 0 before), and a few pieces are asked for ahead, so a file of hundreds of
// megabytes never crosses as one message.
(() => {
  const host = window.__SORBEL__;
  const bridge = window.__SORBEL_BRIDGE__;
  if (!host || !bridge) return;
  const { invoke, fromBase64 } = bridge;
  const PIECE = 2 << 20;
  const AHEAD = 3;
  // Pieces kept as arrays before they are folded into the Blob, which the
  // browser keeps outside the page's heap.
  const FOLD = 16 << 20;

  const piece = (path, offset) =>
    invoke("file-system", "read_file", { path, offset, length: PIECE }).then((text) => {
      const bytes = fromBase64(text);
      return { data: bytes.subarray(0, bytes.length - 1), end: bytes[bytes.length - 1] === 1 };
    });

  // Calls `onPiece` with every piece in order; resolves with the byte count once the file has ended.
  async function readPieces(path, onPiece) {
    const asked = [piece(path, 0)];
    let nextAsk = PIECE;
    let offset = 0;
    try {
      for (;;) {
        const got = await asked.shift();
        // Only the last piece may be short, or the pieces asked for ahead would not line up.
        if (!got.end && got.data.length !== PIECE) throw new Error(`the file changed while it was read: ${path}`);
        if (got.data.length > 0) await onPiece(got.data);
        offset += got.data.length;
        if (got.end) return offset;
        // A file that goes on past its first piece gets a few asked for ahead.
        while (asked.length < AHEAD) {
          asked.push(piece(path, nextAsk));
          nextAsk += PIECE;
        }
      }
    } finally {
      for (const p of asked) p.catch(() => {});
    }
  }

  // The file as the browser holds it, or null when the host could not put it in.
  async function handedOver(path) {
    const { id, input, release } = bridge.newFileInput();
    try {
      const handed = await invoke("file-system", "read_file", { path, into: id });
      return handed === true ? (input.files?.[0] ?? null) : null;
    } finally {
      release();
    }
  }

  async function readFileBlob(path, type = "") {
    const file = await handedOver(path);
    if (file !== null) return type === "" ? file : file.slice(0, file.size, type);
    let blob = new Blob([], { type });
    let parts = [];
    let held = 0;
    await readPieces(path, (data) => {
      parts.push(data);
      held += data.length;
      if (held >= FOLD) {
        blob = new Blob([blob, ...parts], { type });
        parts = [];
        held = 0;
      }
    });
    return new Blob([blob, ...parts], { type });
  }

  host.fs = {
    readFile: async (path) => new Uint8Array(await (await readFileBlob(path)).arrayBuffer()),
    readFileBlob,
    // `onPiece(bytes)` gets the file in order, one piece at a time; it may return a promise to hold the next one back.
    readFileInPieces: readPieces,
  };
})();
