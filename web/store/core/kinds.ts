// The base kinds: one check on a value's dynamic kind each. These exports shadow
// global names (`String`, `Number`, ...) on purpose, so this module reaches the
// globals through `globalThis`.

import { err, ok, type Result } from "./result.ts";
import { createType, isType, type AnyType, type Type, type TypeErrorRecord } from "./type.ts";

export interface KindError<Name extends string> extends TypeErrorRecord<Name> {
  readonly value: unknown;
}

export type KindType<Name extends string, T> = Type<Name, T, T, KindError<Name>, unknown, never>;

const kind = <Name extends string, T>(name: Name, test: (value: unknown) => value is T): KindType<Name, T> => {
  const fromUnknown = (value: unknown): Result<T, KindError<Name>> =>
    test(value) ? ok(value) : err({ type: name, value });
  return createType<Name, T, T, KindError<Name>, unknown, never>(name, fromUnknown, fromUnknown);
};

const passAll = (value: unknown): Result<unknown, never> => ok(value);
export const Unknown: Type<"Unknown", unknown, unknown, never, unknown, never> = createType<
  "Unknown",
  unknown,
  unknown,
  never,
  unknown,
  never
>("Unknown", passAll, passAll);

export const String = kind("String", (v): v is string => typeof v === "string");
export const Number = kind("Number", (v): v is number => typeof v === "number");
export const BigInt = kind("BigInt", (v): v is bigint => typeof v === "bigint");
export const Boolean = kind("Boolean", (v): v is boolean => typeof v === "boolean");
export const Undefined = kind("Undefined", (v): v is undefined => v === undefined);
export const Null = kind("Null", (v): v is null => v === null);
export const Function = kind(
  "Function",
  (v): v is (...args: never[]) => unknown => typeof v === "function",
);
export const Uint8Array = kind(
  "Uint8Array",
  (v): v is globalThis.Uint8Array => v instanceof globalThis.Uint8Array,
);
export const QuenliType = kind("QuenliType", (v): v is AnyType => isType(v));

/** A key-value object that is not a list, set, byte array or instance of another class. */
export const isPlainRecord = (value: unknown): value is Record<string, unknown> => {
  if (typeof value !== "object" || value === null) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
};

export interface InstanceOfError extends TypeErrorRecord<"InstanceOf"> {
  readonly value: unknown;
  readonly ctor: string;
}

type Constructor<T> = abstract new (...args: never[]) => T;

export const instanceOf = <T>(
  ctor: Constructor<T>,
): Type<"InstanceOf", T, T, InstanceOfError, unknown, never> & { readonly ctor: Constructor<T> } => {
  const fromUnknown = (value: unknown): Result<T, InstanceOfError> =>
    value instanceof ctor ? ok(value) : err({ type: "InstanceOf", value, ctor: ctor.name });
  return createType<"InstanceOf", T, T, InstanceOfError, unknown, never, { readonly ctor: Constructor<T> }>(
    "InstanceOf",
    fromUnknown,
    fromUnknown,
    { ctor },
  );
};

export type LiteralValue = string | number | bigint | boolean | null | undefined;

export interface LiteralError<L extends LiteralValue = LiteralValue> extends TypeErrorRecord<"Literal"> {
  readonly value: unknown;
  readonly expected: L;
}

export type LiteralType<L extends LiteralValue> = Type<"Literal", L, L, LiteralError<L>, unknown, never> & {
  readonly expected: L;
};

export const literal = <const L extends LiteralValue>(expected: L): LiteralType<L> => {
  const fromUnknown = (value: unknown): Result<L, LiteralError<L>> =>
    value === expected ? ok(expected) : err({ type: "Literal", value, expected });
  return createType<"Literal", L, L, LiteralError<L>, unknown, never, { readonly expected: L }>(
    "Literal",
    fromUnknown,
    fromUnknown,
    { expected },
  );
};
