// The one sanitiser for recipe method HTML: only the rich-text editor's own
// formatting survives; every attribute goes, other elements leave their text,
// and scripts and style sheets leave nothing.

import createDOMPurify, { type Config, type WindowLike } from "dompurify";

export const METHOD_ALLOWED_TAGS = [
  "p",
  "h1",
  "h2",
  "h3",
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
