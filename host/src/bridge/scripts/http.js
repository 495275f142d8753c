// fetch() through the host's HTTP client: open, send, then the body in chunks
// whose last byte tells whether the body has ended (1) or goes on (0).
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
    const body = NO_BODY.has(head.status)
      ? null
      : new ReadableStream({
          async pull(controller) {
            let chunk;
            try {
              chunk = fromBase64(await invoke("http", "read_body", { id: bodyId }));
            } catch (e) {
              done = true;
              signal?.removeEventListener("abort", abort);
              controller.error(new Error(String(e)));
              return;
            }
            if (chunk[chunk.length - 1] === 1) {
              done = true;
              signal?.removeEventListener("abort", abort);
              controller.close();
            } else {
              controller.enqueue(chunk.subarray(0, chunk.length - 1));
            }
          },
          cancel() {
            if (!done) return invoke("http", "cancel_body", { id: bodyId }).catch(() => {});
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
