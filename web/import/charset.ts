// Page bytes to text: the charset of the Content-Type header, else one
// declared in a meta element near the start, else UTF-8.

const SNIFF_BYTES = 1024;

const headerCharset = (contentType: string | null): string | undefined =>
  contentType === null ? undefined : /;\s*charset\s*=\s*"?([^";\s]+)/i.exec(contentType)?.[1];

// <meta charset="x"> or <meta http-equiv="Content-Type" content="text/html; charset=x">
const META_CHARSET = /<meta\b[^>]*?\bcharset\s*=\s*["']?\s*([\w.:-]+)/i;

function metaCharset(bytes: Uint8Array): string | undefined {
  // Every byte as one character, so the ASCII markup reads the same in any charset.
  let head = "";
  for (const byte of bytes.subarray(0, SNIFF_BYTES)) head += String.fromCharCode(byte);
  return META_CHARSET.exec(head)?.[1];
}

function decoderFor(label: string | undefined): TextDecoder | undefined {
  if (label === undefined) return undefined;
  try {
    return new TextDecoder(label);
  } catch {
    return undefined; // a label no decoder knows
  }
}

/** The page's text by its declared charset; an unknown or missing one reads as UTF-8. */
export function decodeHtmlBytes(bytes: Uint8Array, contentType: string | null): string {
  const decoder = decoderFor(headerCharset(contentType)) ?? decoderFor(metaCharset(bytes)) ?? new TextDecoder("utf-8");
  return decoder.decode(bytes);
}
