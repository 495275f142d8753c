// The browser extension's hand-off on the import page: the page announces
// itself to its own window until a recipe arrives, and takes a recipe only from
// its own window and origin. A taken message is checked whole before anything
// is written, so a malformed one cannot leave a recipe without its lines.

import { scrapedRecipe, type ScrapedRecipe } from "./scraped-recipe.ts";

export const EXTENSION_READY_TYPE = "sorbel:import:ready";
export const EXTENSION_IMPORT_TYPE = "sorbel:import";
export const ANNOUNCE_EVERY_MS = 200;
export const HANDOFF_TIMEOUT_MS = 5000;
const MAX_TITLE_UNITS = 1000;

export type HandoffMessage =
  /** Not a hand-off at all: left for whoever else listens. */
  | { readonly kind: "ignored" }
  /** A hand-off whose recipe cannot be saved as sent. */
  | { readonly kind: "invalid" }
  | { readonly kind: "recipe"; readonly recipe: ScrapedRecipe; readonly sourceUrl: string | undefined };

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every((item) => typeof item === "string");

// An absent optional text is undefined or null; anything else but text fails the whole message.
const NOT_TEXT = Symbol("not text");
const optionalText = (value: unknown): string | undefined | typeof NOT_TEXT =>
  value === undefined || value === null ? undefined : typeof value === "string" ? value : NOT_TEXT;

export function readHandoffMessage(data: unknown): HandoffMessage {
  if (!isRecord(data) || data.type !== EXTENSION_IMPORT_TYPE) return { kind: "ignored" };
  const recipe = data.recipe;
  if (!isRecord(recipe) || typeof recipe.title !== "string" || recipe.title === "") return { kind: "ignored" };
  const invalid = { kind: "invalid" } as const;
  if (recipe.title.length > MAX_TITLE_UNITS) return invalid;
  const { ingredients, categories, images } = recipe;
  if (!isTextList(ingredients) || !isTextList(categories) || !isTextList(images)) return invalid;
  const texts = {
    description: optionalText(recipe.description),
    prepTime: optionalText(recipe.prepTime),
    cookTime: optionalText(recipe.cookTime),
    totalTime: optionalText(recipe.totalTime),
    servings: optionalText(recipe.servings),
    instructions: optionalText(recipe.instructions),
    sourceUrl: optionalText(data.sourceUrl),
  };
  if (Object.values(texts).includes(NOT_TEXT)) return invalid;
  const rating = recipe.rating ?? 0;
  if (typeof rating !== "number" || !Number.isFinite(rating)) return invalid;
  const { sourceUrl, instructions, ...rest } = texts as { [K in keyof typeof texts]: string | undefined };
  return {
    kind: "recipe",
    recipe: scrapedRecipe({ title: recipe.title, images, ingredients, categories, rating, instructions: instructions ?? "", ...rest }),
    sourceUrl,
  };
}

export type HandoffTimers = {
  readonly setInterval: (run: () => void, ms: number) => unknown;
  readonly clearInterval: (handle: unknown) => void;
  readonly setTimeout: (run: () => void, ms: number) => unknown;
  readonly clearTimeout: (handle: unknown) => void;
};

export type HandoffWindow = Pick<Window, "addEventListener" | "removeEventListener" | "postMessage"> & {
  readonly location: { readonly origin: string };
};

export type HandoffEvents = {
  /** The first hand-off taken; later ones are not looked at. */
  readonly onMessage: (message: Exclude<HandoffMessage, { kind: "ignored" }>) => void;
  /** 5 s went by without a hand-off; announcing goes on. */
  readonly onTimeout: () => void;
};

const pageTimers = (): HandoffTimers => ({
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as number),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as number),
});

/** Starts listening and announcing; the returned function stops everything. */
export function startExtensionHandoff(win: HandoffWindow, events: HandoffEvents, timers: HandoffTimers = pageTimers()): () => void {
  const origin = win.location.origin;
  let received = false;
  const announce = () => win.postMessage({ type: EXTENSION_READY_TYPE }, origin);
  const announcing = timers.setInterval(announce, ANNOUNCE_EVERY_MS);
  const timeout = timers.setTimeout(() => {
    if (!received) events.onTimeout();
  }, HANDOFF_TIMEOUT_MS);

  const listener = (event: MessageEvent) => {
    // Another frame, or a page of another origin, could otherwise plant recipes.
    if (received || event.source !== win || event.origin !== origin) return;
    const message = readHandoffMessage(event.data);
    if (message.kind === "ignored") return;
    received = true;
    timers.clearInterval(announcing);
    events.onMessage(message);
  };
  win.addEventListener("message", listener as EventListener);
  announce();

  return () => {
    win.removeEventListener("message", listener as EventListener);
    timers.clearInterval(announcing);
    timers.clearTimeout(timeout);
  };
}
