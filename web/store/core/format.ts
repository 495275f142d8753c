// Turns error records into the texts people read, and into the issue list of the
// standard validation entry. Texts are made only when asked for: validation itself
// builds records, never strings.

import { encodedSize } from "./msgpack.ts";
import { maxMutationSize } from "./limits.ts";
import type { StandardIssue, TypeErrorRecord } from "./type.ts";

/** The failing value as it appears inside a text. */
export const formatValue = (value: unknown): string => {
  if (value === null) return "null";
  if (value === undefined) return "undefined";
  if (typeof value === "string") return `"${value}"`;
  // NaN and the infinities have no JSON text (JSON.stringify would say "null").
  if (typeof value === "number" && !globalThis.Number.isFinite(value)) return globalThis.String(value);
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // A bigint or a cycle: fall through to the plain text form.
  }
  return plainText(value);
};

const plainText = (value: unknown): string => {
  try {
    return globalThis.String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
};

type Loose = TypeErrorRecord & { readonly [field: string]: unknown };
type Nested = TypeErrorRecord;

const kinds = new Set(["String", "Number", "BigInt", "Boolean", "Undefined", "Null", "Function", "Uint8Array"]);

const signs: Readonly<Record<string, string>> = {
  Positive: "positive (> 0)",
  Negative: "negative (< 0)",
  NonPositive: "non-positive (≤ 0)",
  NonNegative: "non-negative (≥ 0)",
};

const elementText = (reason: { kind: string; index?: number; error?: Nested }): string | null =>
  reason.kind === "Element" ? `Invalid element at index ${reason.index}: ${formatError(reason.error!)}` : null;

export const formatError = (error: TypeErrorRecord): string => {
  const e = error as Loose;
  const x = formatValue(e.value);
  if (kinds.has(e.type)) return `A value ${x} is not a ${e.type.toLowerCase()}.`;
  const sign = signs[e.type];
  if (sign !== undefined) return `The value ${x} must be ${sign}.`;
  switch (e.type) {
    case "InstanceOf":
      return `The value ${x} is not an instance of ${e.ctor}.`;
    case "QuenliType":
      return `Value ${x} is not a valid Quenli Type.`;
    case "Trimmed":
      return `The value ${x} must be trimmed.`;
    case "MinLength":
      return `The value ${x} does not meet the minimum length of ${e.min}.`;
    case "MaxLength":
      return `The value ${x} exceeds the maximum length of ${e.max}.`;
    case "Length":
      return `The value ${x} does not have the required length of ${e.exact}.`;
    case "DateIso":
      return `The value ${x} is not a valid ISO 8601 date string.`;
    case "Mnemonic":
      return `Invalid BIP39 mnemonic: ${x}.`;
    case "Regex":
      return `The value ${x} does not match the pattern for ${e.name}: ${plainText(e.pattern)}.`;
    case "Id":
      return `The value ${x} is not a valid Id.`;
    case "TableId":
      return `Invalid Id for table ${e.table}: ${x}.`;
    case "Int":
      return `The value ${x} must be an integer.`;
    case "NonNaN":
      return "The value must not be NaN.";
    case "Finite":
      return `The value ${x} must be finite.`;
    case "Between":
      return `The value ${x} is not between ${e.min} and ${e.max}, inclusive.`;
    case "LessThanOrEqualTo":
      return `The value ${x} is not <= ${e.max}.`;
    case "Literal":
      return `The value ${x} is not strictly equal to the expected literal: ${plainText(e.expected)}.`;
    case "Json":
      return `Invalid JSON: ${x}. Error: ${e.message}`;
    case "Array": {
      const reason = e.reason as { kind: string };
      return elementText(reason) ?? `Expected an array but received ${x}.`;
    }
    case "Set": {
      const reason = e.reason as { kind: string };
      return elementText(reason) ?? `Expected a Set but received ${x}.`;
    }
    case "Record": {
      const reason = e.reason as { kind: string; key?: string; error?: Nested };
      if (reason.kind === "Key") return `Invalid key ${reason.key}: ${formatError(reason.error!)}`;
      if (reason.kind === "Value") return `Invalid value for key ${reason.key}: ${formatError(reason.error!)}`;
      return `Expected a record (plain object) but received ${x}.`;
    }
    case "Object": {
      const reason = e.reason as { kind: string; extraKeys?: string[]; errors?: Record<string, Nested> };
      if (reason.kind === "ExtraKeys") return `Unexpected extra keys: ${reason.extraKeys!.join(", ")}`;
      if (reason.kind === "Props") {
        const lines = Object.entries(reason.errors!).map(([key, nested]) => `- ${key}: ${formatError(nested)}`);
        return `Invalid object properties:\n${lines.join("\n")}`;
      }
      return `Expected a plain object but received ${x}`;
    }
    case "Union": {
      const lines = (e.errors as Nested[]).map((nested, i) => `  ${i + 1}. ${formatError(nested)}`);
      return `Value ${x} does not match any member of the union.\nErrors:\n${lines.join("\n")}`;
    }
    case "ValidMutationSize":
      return `The mutation size exceeds the maximum limit of ${maxMutationSize} bytes. The provided mutation has a size of ${encodedSize(e.value)} bytes.`;
    default:
      return `A value ${x} is not valid for type ${e.type}.`;
  }
};

/** The issues of one error record, each with the path that leads to its failing value. */
export const errorIssues = (error: TypeErrorRecord, path: ReadonlyArray<PropertyKey> = []): StandardIssue[] => {
  const e = error as Loose;
  const reason = e.reason as
    | { kind: string; index?: number; key?: string; error?: Nested; errors?: Record<string, Nested> }
    | undefined;
  switch (e.type) {
    case "Array":
    case "Set":
      if (reason?.kind === "Element") return errorIssues(reason.error!, [...path, reason.index!]);
      break;
    case "Record":
      if (reason?.kind === "Key" || reason?.kind === "Value") return errorIssues(reason.error!, [...path, reason.key!]);
      break;
    case "Object":
      if (reason?.kind === "Props") {
        return Object.entries(reason.errors!).flatMap(([key, nested]) => errorIssues(nested, [...path, key]));
      }
      break;
    case "Union":
      return (e.errors as Nested[]).flatMap((nested) => errorIssues(nested, path));
  }
  // A brand without refinement wraps its parent's error; the parent says more.
  if (typeof e.parentError === "object" && e.parentError !== null) return errorIssues(e.parentError as Nested, path);
  return [{ message: formatError(error), path }];
};
