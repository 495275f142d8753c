// Unpadded base64url (alphabet A-Z a-z 0-9 - _), the text form of ids and keys.
// Hand-written because it runs for every id of every write and every synced change.

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const decodeTable = new Int16Array(128).fill(-1);
for (let i = 0; i < alphabet.length; i++) decodeTable[alphabet.charCodeAt(i)] = i;

const sextet = (text: string, index: number): number => {
  const code = text.charCodeAt(index);
  return code < 128 ? (decodeTable[code] as number) : -1;
};

export const encodeBase64Url = (bytes: Uint8Array): string => {
  let out = "";
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = ((bytes[i] as number) << 16) | ((bytes[i + 1] as number) << 8) | (bytes[i + 2] as number);
    out += alphabet[n >> 18]! + alphabet[(n >> 12) & 63]! + alphabet[(n >> 6) & 63]! + alphabet[n & 63]!;
  }
  const rest = bytes.length - i;
  if (rest === 1) {
    const n = (bytes[i] as number) << 16;
    out += alphabet[n >> 18]! + alphabet[(n >> 12) & 63]!;
  } else if (rest === 2) {
    const n = ((bytes[i] as number) << 16) | ((bytes[i + 1] as number) << 8);
    out += alphabet[n >> 18]! + alphabet[(n >> 12) & 63]! + alphabet[(n >> 6) & 63]!;
  }
  return out;
};

/**
 * The bytes of an unpadded base64url text, or null when the text has a character
 * outside the alphabet or a length no byte string encodes to. Unused low bits of
 * the last character are ignored here; `isBase64Url` is the strict check.
 */
export const decodeBase64Url = (text: string): Uint8Array | null => {
  const rest = text.length % 4;
  if (rest === 1) return null;
  const out = new Uint8Array(((text.length >> 2) * 3) + (rest === 0 ? 0 : rest - 1));
  let o = 0;
  let i = 0;
  for (; i + 3 < text.length; i += 4) {
    const a = sextet(text, i), b = sextet(text, i + 1), c = sextet(text, i + 2), d = sextet(text, i + 3);
    if ((a | b | c | d) < 0) return null;
    const n = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = n >> 16;
    out[o++] = (n >> 8) & 255;
    out[o++] = n & 255;
  }
  if (rest >= 2) {
    const a = sextet(text, i), b = sextet(text, i + 1);
    const c = rest === 3 ? sextet(text, i + 2) : 0;
    if ((a | b | c) < 0) return null;
    const n = (a << 18) | (b << 12) | (c << 6);
    out[o++] = n >> 16;
    if (rest === 3) out[o++] = (n >> 8) & 255;
  }
  return out;
};

/** Whether the text decodes and encodes back to itself (so no stray low bits). */
export const isBase64Url = (text: string): boolean => {
  const bytes = decodeBase64Url(text);
  if (bytes === null) return false;
  const rest = text.length % 4;
  if (rest === 0) return true;
  // The last character's unused low bits must be zero: 4 bits after 2 chars, 2 after 3.
  const last = sextet(text, text.length - 1);
  return (last & (rest === 2 ? 15 : 3)) === 0;
};
