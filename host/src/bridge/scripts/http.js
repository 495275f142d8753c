// fetch() through the host's HTTP client: open, send, then the body in chunks
// whose last byte tells whether the body has ended (1) or goes on (0). A body
// that comes fast arrives instead as files the host puts into a file input of
// the page, one piece at a time, which the browser reads from disk.
(() => {
  const host = window.__SORBEL__;
  const bridge = window.__SORBEL_BRIDGE__;
  if (!host || !bridge) return;
  const { invoke, toBase64, fromBase64 } = bridge;
  const NO_BODY = new Set([101, 103, 204, 205, 304]);
  // Pieces of a body read at once at most; the host keeps as many in the page's hands.
  const LANES = 4;
  const cancelled = () => new Error("Request cancelled");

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
    // its last piece has been read, as the host then removes that piece.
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
          if (got === true) {
            handed = true;
            const file = lanes[i].input.files?.[0];
            if (!file) throw new Error("the response body did not reach the page");
            const read = file.arrayBuffer();
            lastRead[i] = read.then(
              () => {},
              () => {},
            );
            return { read };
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
              if (got.end) {
                finish();
                controller.close();
                return;
              }
              controller.enqueue(got.read ? new Uint8Array(await got.read) : got.data);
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
    Object.defineProperty(response, "url", { value: head.url });
    Object.defineProperty(response, "localNetwork", { value: head.localNetwork === true });
    if (!inRange) Object.defineProperty(response, "status", { value: head.status });
    return response;
  }

  host.http = { fetch };
})();
