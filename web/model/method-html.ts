// The one sanitiser for recipe method HTML: only the rich-text editor's own
// formatting survives; every attribute goes, other elements leave their text,
// and scripts and style sheets leave nothing.

import createDOMPurify, { type Config, type WindowLike } from "dompurify";

/** The heading levels the method editor offers; its setup reads them from here. */
export const METHOD_HEADING_LEVELS = [1, 2, 3, 4, 5, 6] as const;

export const METHOD_ALLOWED_TAGS = [
  "p",
  ...METHOD_HEADING_LEVELS.map((level) => `h${level}`),
  "strong",
  "em",
  "s",
  "code",
  "ul",
  "ol",
  "li",
  "blockquote",
  "pre",
  "hr",
  "br",
  "b",
  "i",
  "del",
  "strike",
];

const config: Config = {
  ALLOWED_TAGS: METHOD_ALLOWED_TAGS,
  ALLOWED_ATTR: [],
  KEEP_CONTENT: true,
  FORBID_CONTENTS: ["script", "style"],
  RETURN_TRUSTED_TYPE: false,
};

/** A sanitiser on the given window (a test may pass a jsdom one). */
export function createMethodSanitizer(window: WindowLike): (html: string) => string {
  const purify = createDOMPurify(window);
  return (html) => purify.sanitize(html, config) as string;
}

let pageSanitizer: ((html: string) => string) | null = null;

/** Sanitises on the page's own document. */
export function sanitizeMethodHtml(html: string): string {
  pageSanitizer ??= createMethodSanitizer(window);
  return pageSanitizer(html);
}
