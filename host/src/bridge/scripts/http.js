// fetch() through the host's HTTP client: open, send, then the body in chunks
// whose last byte tells whether the body has ended (1) or goes on (0). A body
// that comes fast arrives instead as files the host puts into a file input of
// the page, a few pieces at a time, which the browser reads from disk.
(() => {
  const host = window.__SORBEL__;
  const bridge = window.__SORBEL_BRIDGE__;
  if (!host || !bridge) return;
  const { invoke, toBase64, fromBase64 } = bridge;
  const NO_BODY = new Set([101, 103, 204, 205, 304]);
  // Inputs a body's pieces go into in turn: the next hand-over comes while
  // the browser reads the last one's files.
  const LANES = 2;
  const cancelled = () => new Error("Request cancelled");
  // The largest body a whole-body read sets room aside for before it comes.
  const PRESIZED_MAX = 256 << 20;

  // The body's pieces in order, read with the response's own reader, so a
  // second read fails as the browser's would.
  async function pieces(response) {
    const reader = response.body.getReader();
    const parts = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return parts;
      parts.push(value);
    }
  }

  const whole = (part) => part.byteOffset === 0 && part.byteLength === part.buffer.byteLength;

  // The body as one array. With the size its server gave, each piece is
  // copied in as it comes, while the browser still reads the next ones; a
  // body longer than that (a compressed one) is joined at its end.
  async function joined(response) {
    const reader = response.body.getReader();
    const told = Number(response.headers.get("content-length"));
    let out = null;
    if (Number.isSafeInteger(told) && told > 0 && told <= PRESIZED_MAX) out = new Uint8Array(told);
    let filled = 0;
    const rest = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (out !== null && rest.length === 0 && filled + value.length <= out.length) {
        out.set(value, filled);
        filled += value.length;
      } else {
        rest.push(value);
      }
    }
    if (out !== null && rest.length === 0 && filled === out.length) return out;
    if (filled === 0 && rest.length === 1 && whole(rest[0])) return rest[0];
    const all = new Uint8Array(filled + rest.reduce((n, p) => n + p.length, 0));
    if (out !== null) all.set(out.subarray(0, filled));
    let at = filled;
    for (const p of rest) {
      all.set(p, at);
      at += p.length;
    }
    return all;
  }

  // The browser joins a stream made in script into one body several times
  // slower than a reader loop does (and a Blob slower still), so the whole-body
  // reads go through the loop.
  function wholeBodyReads(response, type) {
    const bytes = () => joined(response);
    const methods = {
      bytes,
      arrayBuffer: async () => (await bytes()).buffer,
      blob: async () => new Blob(await pieces(response), { type }),
      text: async () => new TextDecoder().decode(await bytes()),
      json: async () => JSON.parse(new TextDecoder().decode(await bytes())),
    };
    for (const [name, value] of Object.entries(methods)) {
      Object.defineProperty(response, name, { value, configurable: true, writable: true });
    }
  }

  async function fetch(input, init = {}) {
    const isRequest = input instanceof Request;
    const url = new URL(isRequest ? input.url : String(input), location.href).href;
    const method = init.method ?? (isRequest ? input.method : "GET");
    const headers = [...new Headers(init.headers ?? (isRequest ? input.headers : undefined))];
    const signal = init.signal ?? (isRequest ? input.signal : undefined);
    // Pictures a page names may not reach the user's own machine or network.
    const publicOnly = init.publicAddressesOnly === true;
    let data = null;
    if (init.body != null) {
      data = toBase64(new Uint8Array(await new Response(init.body).arrayBuffer()));
    } else if (isRequest && input.body) {
      data = toBase64(new Uint8Array(await input.arrayBuffer()));
    }
    if (signal?.aborted) throw cancelled();
    const id = await invoke("http", "open", { method, url, headers, data, publicOnly });
    let rejectAborted = () => {};
    const aborted = new Promise((_, reject) => (rejectAborted = () => reject(cancelled())));
    aborted.catch(() => {});
    const abort = () => {
      rejectAborted();
      void invoke("http", "cancel", { id }).catch(() => {});
    };
    signal?.addEventListener("abort", abort, { once: true });
    if (signal?.aborted) abort();
    let head;
    try {
      // An abort settles the call at once, whenever the host's answer comes.
      head = await Promise.race([invoke("http", "send", { id }), aborted]);
    } catch (e) {
      signal?.removeEventListener("abort", abort);
      throw signal?.aborted ? cancelled() : new Error(String(e));
    }
    const bodyId = head.bodyId;
    let done = false;
    // File inputs the host puts spooled pieces into, in turn. The browser
    // reads several pieces at once; an input is asked into again only once
    // its last pieces have been read, as the host then removes them.
    let lanes = [];
    let lane = 0;
    const lastRead = new Array(LANES).fill(Promise.resolve());
    const items = []; // the answers asked for ahead, in the body's order
    let asking = Promise.resolve(); // one read at a time, as the host answers them
    let stop = false;
    let handed = false;
    const finish = () => {
      done = true;
      stop = true;
      for (const input of lanes) input.release();
      signal?.removeEventListener("abort", abort);
      // The host keeps pieces it handed over until the page says it has read them.
      if (handed) void invoke("http", "cancel_body", { id: bodyId }).catch(() => {});
    };
    const askNext = () => {
      const i = lane;
      lane = (lane + 1) % LANES;
      const item = asking
        .then(() => lastRead[i])
        .then(async () => {
          if (stop) return { end: true };
          const got = await invoke("http", "read_body", { id: bodyId, into: lanes[i].id });
          if (typeof got === "object" && got !== null) {
            handed = true;
            const files = [...(lanes[i].input.files ?? [])];
            if (files.length === 0 || files.length !== got.files) throw new Error("the response body did not reach the page");
            const reads = files.map((file) => file.arrayBuffer());
            lastRead[i] = Promise.all(reads).then(
              () => {},
              () => {},
            );
            if (got.end) stop = true;
            return { reads, end: got.end === true };
          }
          const chunk = fromBase64(got);
          if (chunk[chunk.length - 1] === 1) {
            stop = true;
            return { end: true };
          }
          return { data: chunk.subarray(0, chunk.length - 1) };
        });
      item.catch(() => (stop = true));
      asking = item.then(
        () => {},
        () => {},
      );
      items.push(item);
    };
    const body = NO_BODY.has(head.status)
      ? null
      : new ReadableStream({
          start() {
            lanes = Array.from({ length: LANES }, () => bridge.newFileInput());
          },
          async pull(controller) {
            while (items.length < LANES && !stop) askNext();
            try {
              const got = await items.shift();
              if (got.data) return controller.enqueue(got.data);
              for (const read of got.reads ?? []) controller.enqueue(new Uint8Array(await read));
              if (got.end) {
                finish();
                controller.close();
              }
            } catch (e) {
              finish();
              controller.error(new Error(String(e instanceof Error ? e.message : e)));
            }
          },
          cancel() {
            if (done) return;
            handed = true;
            finish();
          },
        });
    if (!body) {
      signal?.removeEventListener("abort", abort);
      // The host's record of a body-less response ends with this read.
      void invoke("http", "read_body", { id: bodyId }).catch(() => {});
    }
    const responseHeaders = new Headers();
    for (const [name, value] of head.headers) {
      try {
        responseHeaders.append(name, value);
      } catch {
        // a header the page's Headers cannot hold (non-Latin-1) is left out
      }
    }
    const inRange = head.status >= 200 && head.status <= 599;
    const response = new Response(body, {
      status: inRange ? head.status : 200,
      statusText: head.statusText,
      headers: responseHeaders,
    });
    if (body) wholeBodyReads(response, responseHeaders.get("content-type") ?? "");
    Object.defineProperty(response, "url", { value: head.url });
    Object.defineProperty(response, "localNetwork", { value: head.localNetwork === true });
    if (!inRange) Object.defineProperty(response, "status", { value: head.status });
    return response;
  }

  host.http = { fetch };
})();
