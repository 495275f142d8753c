// Loopback web sites for browser tests, and the host's HTTP client as the
// host's page script speaks to it, fetching from them as the real host would.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { deflateSync, crc32 } from "node:zlib";
import { b64, failed, ok, type Answer, type Call } from "./fake-host.ts";

export type Route = (req: IncomingMessage, res: ServerResponse) => void | Promise<void>;
export type Site = { url: string; seen: string[]; routes: Map<string, Route>; server: Server };

export async function site(host: string): Promise<Site> {
  const routes = new Map<string, Route>();
  const seen: string[] = [];
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    seen.push(path);
    const route = routes.get(path);
    if (route === undefined) res.writeHead(404, { "content-type": "text/plain" }).end("not found");
    else await route(req, res);
  });
  await new Promise<void>((resolve) => server.listen(0, host, resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no port");
  return { url: `http://${host}:${address.port}`, seen, routes, server };
}

/** A solid-colour PNG of `width` × `height`. */
export function png(width: number, height: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [200, 80, 40]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}

export const html = (body: string) => (_req: IncomingMessage, res: ServerResponse) => void res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(body);
export const picture = (_req: IncomingMessage, res: ServerResponse) => void res.writeHead(200, { "content-type": "image/png" }).end(png(40, 30));
// "</" written as "<\/", as pages do, so no text inside the data closes its script element.
export const ld = (value: unknown) =>
  `<script type="application/ld+json">${JSON.stringify({ "@type": "Recipe", ...(value as object) }).replaceAll("</", "<\\/")}</script>`;

/** The host's HTTP client as the page script speaks to it: open, send (redirects followed), body in chunks, cancels. */
export function httpHost() {
  type Open = { url: string; method: string; headers: [string, string][]; abort: AbortController; reader?: ReadableStreamDefaultReader<Uint8Array> };
  const open = new Map<number, Open>();
  let next = 1;
  const cancelled: string[] = [];
  const answer = async (call: Call): Promise<Answer> => {
    if (call.service !== "http") return undefined;
    const id = call.args.id as number;
    const request = open.get(id);
    switch (call.command) {
      case "open":
        open.set(next, { url: call.args.url as string, method: call.args.method as string, headers: call.args.headers as [string, string][], abort: new AbortController() });
        return ok(next++);
      case "send": {
        if (request === undefined) return failed("no such request");
        try {
          const response = await fetch(request.url, { method: request.method, headers: request.headers, signal: request.abort.signal, redirect: "follow" });
          request.reader = response.body?.getReader();
          return ok({ status: response.status, statusText: response.statusText, url: response.url, headers: [...response.headers], bodyId: id });
        } catch (error) {
          return failed(String(error));
        }
      }
      case "read_body": {
        const read = request?.reader === undefined ? { done: true as const } : await request.reader.read().catch(() => ({ done: true as const }));
        return ok(read.done ? b64([1]) : b64(Buffer.concat([read.value, Buffer.from([0])])));
      }
      case "cancel":
        cancelled.push(`cancel ${request?.url}`);
        request?.abort.abort();
        return ok(null);
      case "cancel_body":
        cancelled.push(`cancel_body ${request?.url}`);
        await request?.reader?.cancel().catch(() => undefined);
        return ok(null);
      default:
        return failed(`unknown command ${call.command}`);
    }
  };
  return { answer, cancelled };
}


export async function closeSite(s: Site): Promise<void> {
  s.server.closeAllConnections();
  await new Promise((resolve) => s.server.close(resolve));
}
