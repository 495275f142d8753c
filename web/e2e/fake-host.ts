// A scripted desktop host for browser tests: the host's own page scripts
// (host/src/bridge/scripts, in the order the host injects them) run as init
// scripts on every document, and their commands reach this object instead of
// the native host. Every call is recorded. Built in:
//   - event.listen / unlisten / emit, with `announce` delivering an event the
//     way the host does ({event, id, payload} to each listener's handler);
//   - dialogs.confirm, held until the test calls `answerConfirm`;
//     dialogs.message answered at once;
//   - deep-links.get_current, handing out `startLink` once (as the host hands
//     out the link it was started with once per launch), null after that;
//   - dialogs.open, answering with the next path given to `chooseFile` (null
//     when none is queued); file-system.read_file reads `files` piece by
//     piece only for paths chosen that way, and refuses others as the host's
//     scope does;
//   - app.name / version / identifier; window.toggle_maximize;
//     window.start_dragging refused as the host's grant refuses it.
// `handle` answers first, for commands a test scripts itself; returning
// undefined falls through to the built-ins, and `HOLD` leaves the call
// unanswered for good. `openWithHost` is the short form for a test that
// answers every command itself.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { baseUrl, launch, type Browser } from "./harness.ts";

const SCRIPTS = resolve(import.meta.dirname, "../../host/src/bridge/scripts");
export const FAKE_HOST_KEY = "00112233445566778899aabbccddeeff";
export const KEY = FAKE_HOST_KEY;
const BINDING = "__sorbelPost";

export type HostCall = {
  readonly key: string;
  readonly id: number;
  readonly service: string;
  readonly command: string;
  readonly args: Record<string, unknown>;
};
export type HostAnswer = { readonly ok: boolean; readonly value: unknown };
/** Returned by `handle`: the call is never answered (a message box left open, a restart). */
export const HOLD = Symbol("hold");
export type HostHandler = (call: HostCall) => HostAnswer | typeof HOLD | undefined | Promise<HostAnswer | typeof HOLD | undefined>;

export type FakeHostOptions = {
  readonly handle?: HostHandler;
  /** The link the program was "started with". */
  readonly startLink?: string | null;
  /** Fixture files by the path the open dialog hands out. */
  readonly files?: Readonly<Record<string, Uint8Array | string>>;
  readonly version?: string;
};

export type FakeHost = {
  /** Every call in arrival order. */
  readonly calls: HostCall[];
  /** Texts of confirmations still waiting for an answer, oldest first. */
  pendingConfirms(): string[];
  /** Answers the oldest waiting confirmation. */
  answerConfirm(yes: boolean): Promise<void>;
  /** Delivers an event to every page listening for it; resolves once delivered. */
  announce(event: string, payload: unknown): Promise<void>;
  /** One opened-link announcement carrying these links, in order. */
  openLinks(...links: string[]): Promise<void>;
  /** The answer of the next open dialog: a fixture path, or null for "cancelled". */
  chooseFile(path: string | null): void;
  /** Whether anyone listens for the event now. */
  listening(event: string): boolean;
  /** The listeners of an event as the page's bridge knows them, for delivering from inside the page. */
  listeners(event: string): { readonly page: Page; readonly id: number; readonly handler: number }[];
};

/** The host's page scripts with this origin and key written in, in injection order. */
export function hostPageScripts(origin: string): string[] {
  return readFileSync(resolve(SCRIPTS, "order.txt"), "utf8")
    .split("\n")
    .filter((name) => name.trim() !== "")
    .map((name) =>
      readFileSync(resolve(SCRIPTS, name), "utf8")
        .replaceAll("@HOST_ORIGIN@", origin)
        .replaceAll("@INVOCATION_KEY@", FAKE_HOST_KEY)
        .replaceAll("@BINDING@", BINDING),
    );
}

/**
 * The host's answer to one file-system.read_file {path, offset, length}: that
 * piece of `file` as base64, with one more byte, 1 when the file ends there.
 * A hand-over into a file input ({path, into}) this fake cannot do: false.
 */
export function filePiece(file: Uint8Array | string, args: Record<string, unknown>, largest = 4 << 20): string | false {
  if (args.into !== undefined) return false;
  const bytes = Buffer.from(file);
  const offset = Number(args.offset ?? 0);
  const end = Math.min(bytes.length, offset + Math.min(Number(args.length ?? largest), largest));
  const piece = bytes.subarray(Math.min(offset, bytes.length), end);
  return Buffer.concat([piece, Buffer.from([end >= bytes.length ? 1 : 0])]).toString("base64");
}

const answered = (value: unknown): HostAnswer => ({ ok: true, value });
const refused = (value: string): HostAnswer => ({ ok: false, value });
type Bridge = { settle(id: number, ok: boolean, value: unknown): void; deliver(id: number, message: unknown): void };

/** Installs the fake host on every page of `context` served from `origin`. Call before opening pages. */
export async function installFakeHost(context: BrowserContext, origin: string, options: FakeHostOptions = {}): Promise<FakeHost> {
  const calls: HostCall[] = [];
  const confirms: { text: string; answer: (a: HostAnswer) => void }[] = [];
  const choices: (string | null)[] = [];
  const readable = new Set<string>();
  let startLink = options.startLink ?? null;
  let nextListener = 1;
  const listeners = new Map<string, Map<number, { page: Page; handler: number }>>();

  const builtIn = (call: HostCall, page: Page): HostAnswer | Promise<HostAnswer> | typeof HOLD => {
    const name = `${call.service}.${call.command}`;
    switch (name) {
      case "app.name":
        return answered("Sorbel");
      case "app.version":
        return answered(options.version ?? "0.2.0");
      case "app.identifier":
        return answered("app.sorbel.recipes");
      case "event.listen": {
        const id = nextListener++;
        const event = String(call.args.event);
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event)!.set(id, { page, handler: Number(call.args.handler) });
        return answered(id);
      }
      case "event.unlisten":
        listeners.get(String(call.args.event))?.delete(Number(call.args.id));
        return answered(null);
      case "event.emit":
        return fakeHost.announce(String(call.args.event), call.args.payload ?? null).then(() => answered(null));
      case "dialogs.confirm":
        return new Promise<HostAnswer>((answer) => confirms.push({ text: String(call.args.message), answer }));
      case "dialogs.message":
        return answered(null);
      case "dialogs.open": {
        const path = choices.shift() ?? null;
        if (path !== null) readable.add(path);
        return answered(path);
      }
      case "file-system.read_file": {
        const path = String(call.args.path);
        const file = options.files?.[path];
        if (!readable.has(path) || file === undefined) return refused(`forbidden path: ${path}`);
        return answered(filePiece(file, call.args));
      }
      case "deep-links.get_current": {
        const link = startLink;
        startLink = null;
        return answered(link === null ? null : [link]);
      }
      case "window.toggle_maximize":
        return answered(null);
      case "window.start_dragging":
        return refused(`command ${name} not allowed`);
      default:
        return refused(`command ${name} not found`);
    }
  };

  await context.exposeBinding(BINDING, async ({ page }, payload: string) => {
    const call = JSON.parse(payload) as HostCall;
    calls.push(call);
    let answer = await options.handle?.(call);
    if (answer === undefined) answer = await builtIn(call, page);
    if (answer === HOLD) return;
    const { ok: good, value } = answer;
    await page
      .evaluate(([id, g, v]) => (window as unknown as { __SORBEL_BRIDGE__: Bridge }).__SORBEL_BRIDGE__.settle(id, g, v), [call.id, good, value] as const)
      .catch(() => {}); // the page went away before the answer
  });
  for (const script of hostPageScripts(origin)) await context.addInitScript(script);

  const fakeHost: FakeHost = {
    calls,
    pendingConfirms: () => confirms.map((c) => c.text),
    async answerConfirm(yes) {
      const next = confirms.shift();
      if (next === undefined) throw new Error("no confirmation is waiting");
      next.answer(answered(yes));
    },
    async announce(event, payload) {
      for (const [id, { page, handler }] of listeners.get(event) ?? []) {
        await page
          .evaluate(
            ([h, message]) => (window as unknown as { __SORBEL_BRIDGE__: Bridge }).__SORBEL_BRIDGE__.deliver(h, message),
            [handler, { event, id, payload }] as const,
          )
          .catch(() => {});
      }
    },
    openLinks: (...links) => fakeHost.announce("opened-link", links),
    chooseFile: (path) => void choices.push(path),
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    listeners: (event) => [...(listeners.get(event) ?? [])].map(([id, l]) => ({ id, ...l })),
  };
  return fakeHost;
}

export type Call = HostCall;
/** The host's answer to a call; nothing leaves the call waiting. */
export type Answer = HostAnswer | undefined;
export type Host = (call: Call) => Answer | Promise<Answer>;

export const pageScripts = hostPageScripts;
export const ok = (value: unknown): Answer => ({ ok: true, value });
export const failed = (message: string): Answer => ({ ok: false, value: message });
export const b64 = (bytes: ArrayLike<number> | Buffer): string => Buffer.from(bytes as Uint8Array).toString("base64");

/** Opens `path` of the test build with every command answered by `host` alone; every call is recorded. */
export async function openWithHost(
  host: Host,
  options: { path?: string; viewport?: { width: number; height: number } } = {},
): Promise<{ page: Page; calls: Call[]; browser: Browser; fake: FakeHost }> {
  const browser = await launch(options.viewport === undefined ? {} : { viewport: options.viewport });
  const fake = await installFakeHost(browser.context, new URL(baseUrl()).origin, {
    handle: async (call) => (await host(call)) ?? HOLD,
  });
  const page = await browser.open(options.path ?? "/test-pages/host-bridge.html");
  return { page, calls: fake.calls, browser, fake };
}
