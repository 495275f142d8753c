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
    // Two file inputs the host puts spooled pieces into, in turn: the next
    // piece is asked for into one while the page reads the other's.
    let inputs = [];
    let turn = 0;
    let ahead = null;
    let handed = false;
    const finish = () => {
      done = true;
      for (const input of inputs) input.release();
      signal?.removeEventListener("abort", abort);
      // The host keeps pieces it handed over until the page says it has read them.
      if (handed) void invoke("http", "cancel_body", { id: bodyId }).catch(() => {});
    };
    const ask = (i) => invoke("http", "read_body", { id: bodyId, into: inputs[i].id });
    const body = NO_BODY.has(head.status)
      ? null
      : new ReadableStream({
          start() {
            inputs = [bridge.newFileInput(), bridge.newFileInput()];
          },
          async pull(controller) {
            let chunk;
            try {
              const got = await (ahead ?? ask(turn));
              ahead = null;
              if (got === true) {
                handed = true;
                const file = inputs[turn].input.files?.[0];
                if (!file) throw new Error("the response body did not reach the page");
                turn ^= 1;
                ahead = ask(turn);
                ahead.catch(() => {});
                controller.enqueue(new Uint8Array(await file.arrayBuffer()));
                return;
              }
              chunk = fromBase64(got);
            } catch (e) {
              finish();
              controller.error(new Error(String(e instanceof Error ? e.message : e)));
              return;
            }
            if (chunk[chunk.length - 1] === 1) {
              finish();
              controller.close();
            } else {
              controller.enqueue(chunk.subarray(0, chunk.length - 1));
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
