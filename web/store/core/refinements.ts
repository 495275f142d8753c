// Brands: a parent type plus an optional refinement, and the refinements the
// store and the application use.

import { validateMnemonic } from "@scure/bip39";
import { wordlist as english } from "@scure/bip39/wordlists/english.js";
import { isBase64Url } from "./base64url.ts";
import { Number, String } from "./kinds.ts";
import { err, ok, type Result } from "./result.ts";
import {
  createType,
  type AnyType,
  type Brand,
  type InferErrors,
  type InferInput,
  type InferType,
  type Type,
  type TypeErrorRecord,
} from "./type.ts";

export type BrandType<
  P extends AnyType,
  B extends string,
  E extends TypeErrorRecord,
  PE extends TypeErrorRecord,
> = Type<"Brand", InferType<P> & Brand<B>, InferInput<P>, E, InferType<P>, PE> & {
  readonly brand: B;
  readonly parentType: P;
};

/** What a brand without refinement reports when its parent fails. */
export interface BrandError<B extends string, PE> extends TypeErrorRecord<B> {
  readonly value: unknown;
  readonly parentError: PE;
}

export function brand<B extends string, P extends AnyType>(
  name: B,
  parent: P,
): BrandType<P, B, BrandError<B, InferErrors<P>>, never>;
export function brand<B extends string, P extends AnyType, E extends TypeErrorRecord>(
  name: B,
  parent: P,
  refine: (value: InferType<P>) => Result<InferType<P>, E>,
): BrandType<P, B, E, InferErrors<P>>;
export function brand(
  name: string,
  parent: AnyType,
  refine?: (value: unknown) => Result<unknown, TypeErrorRecord>,
): AnyType {
  const fromParent = refine ?? ok;
  const fromUnknown = (value: unknown): Result<unknown, TypeErrorRecord> => {
    const parentResult = parent.fromUnknown(value);
    if (!parentResult.ok) {
      return refine ? parentResult : err({ type: name, value, parentError: parentResult.error });
    }
    return fromParent(parentResult.value);
  };
  return createType("Brand", fromUnknown, fromParent, { brand: name, parentType: parent });
}

// A type whose values are T; `any` as in `AnyType`, for the same reason.
type TypeOf<T> = Type<string, T, any, any, any, any>;

const refinement =
  <B extends string, T, E extends TypeErrorRecord>(name: B, fails: (value: T) => E | null) =>
  <P extends TypeOf<T>>(parent: P): BrandType<P, B, E, InferErrors<P>> =>
    brand(name, parent, (value: InferType<P>) => {
      const error = fails(value);
      return error === null ? ok(value) : err(error);
    });

type Sized = string | Uint8Array;

// Each of these reports an error record of the form {type, value}.
const simple = <B extends string, T>(name: B, passes: (value: T) => boolean) =>
  refinement<B, T, TypeErrorRecord<B> & { readonly value: T }>(name, (value) =>
    passes(value) ? null : { type: name, value },
  );

export const trimmed = simple("Trimmed", (value: string) => value.trim().length === value.length);

export interface MinLengthError extends TypeErrorRecord<"MinLength"> {
  readonly value: Sized;
  readonly min: number;
}
export interface MaxLengthError extends TypeErrorRecord<"MaxLength"> {
  readonly value: Sized;
  readonly max: number;
}
export interface LengthError extends TypeErrorRecord<"Length"> {
  readonly value: Sized;
  readonly exact: number;
}

// Texts count UTF-16 code units, byte arrays bytes: both are `length`.
export const minLength = <N extends number>(min: N) =>
  refinement<`MinLength${N}`, Sized, MinLengthError>(`MinLength${min}`, (value) =>
    value.length >= min ? null : { type: "MinLength", value, min },
  );
export const maxLength = <N extends number>(max: N) =>
  refinement<`MaxLength${N}`, Sized, MaxLengthError>(`MaxLength${max}`, (value) =>
    value.length <= max ? null : { type: "MaxLength", value, max },
  );
export const length = <N extends number>(exact: N) =>
  refinement<`Length${N}`, Sized, LengthError>(`Length${exact}`, (value) =>
    value.length === exact ? null : { type: "Length", value, exact },
  );

export const positive = simple("Positive", (value: number) => value > 0);
export const negative = simple("Negative", (value: number) => value < 0);
export const nonPositive = simple("NonPositive", (value: number) => value <= 0);
export const nonNegative = simple("NonNegative", (value: number) => value >= 0);
export const int = simple("Int", (value: number) => globalThis.Number.isSafeInteger(value));
export const nonNaN = simple("NonNaN", (value: number) => !globalThis.Number.isNaN(value));
export const finite = simple("Finite", (value: number) => globalThis.Number.isFinite(value));

export interface BetweenError extends TypeErrorRecord<"Between"> {
  readonly value: number;
  readonly min: number;
  readonly max: number;
}
export const between = <Min extends number, Max extends number>(min: Min, max: Max) =>
  refinement<`Between${Min}-${Max}`, number, BetweenError>(`Between${min}-${max}`, (value) =>
    value >= min && value <= max ? null : { type: "Between", value, min, max },
  );

export interface LessThanOrEqualToError extends TypeErrorRecord<"LessThanOrEqualTo"> {
  readonly value: number;
  readonly max: number;
}
export const lessThanOrEqualTo = <Max extends number>(max: Max) =>
  refinement<`LessThanOrEqualTo${Max}`, number, LessThanOrEqualToError>(`LessThanOrEqualTo${max}`, (value) =>
    value <= max ? null : { type: "LessThanOrEqualTo", value, max },
  );

export interface RegexError<Name extends string = string> extends TypeErrorRecord<"Regex"> {
  readonly name: Name;
  readonly value: string;
  readonly pattern: RegExp;
}
/** A named pattern; the pattern is reset first so a global or sticky one tests from the start. */
export const regex = <Name extends string>(name: Name, pattern: RegExp) =>
  refinement<Name, string, RegexError<Name>>(name, (value) => {
    pattern.lastIndex = 0;
    return pattern.test(value) ? null : { type: "Regex", name, value, pattern };
  });

export const isDateIso = (value: string): boolean => {
  if (value.length !== 24) return false;
  const millis = Date.parse(value);
  // A parsed millis is within the range Date accepts, so toISOString cannot throw.
  return !globalThis.Number.isNaN(millis) && new Date(millis).toISOString() === value;
};
export const dateIso = simple("DateIso", isDateIso);
export const base64Url = simple("Base64Url", isBase64Url);

export interface JsonError extends TypeErrorRecord<"Json"> {
  readonly value: string;
  readonly message: string;
}
export const json = refinement<"Json", string, JsonError>("Json", (value) => {
  try {
    JSON.parse(value);
    return null;
  } catch (thrown) {
    return { type: "Json", value, message: thrown instanceof Error ? thrown.message : globalThis.String(thrown) };
  }
});

export const mnemonic = simple("Mnemonic", (value: string) => validateMnemonic(value, english));

// Ready-made brands over the base kinds.
export const TrimmedString = trimmed(String);
export const NonEmptyTrimmedString = minLength(1)(TrimmedString);
export const Int = int(Number);
export const NonNegative = nonNegative(Number);
export const Positive = positive(Number);
export const Negative = negative(Number);
export const NonPositive = nonPositive(Number);
export const NonNaN = nonNaN(Number);
export const Finite = finite(Number);
export const NonNegativeInt = nonNegative(Int);
export const PositiveInt = positive(NonNegativeInt);
export const UrlSafeString = regex("UrlSafeString", /^[A-Za-z0-9_-]+$/)(String);
export const DateIso = dateIso(String);
export const Base64Url = base64Url(String);
export const Json = json(String);
export const Mnemonic = mnemonic(NonEmptyTrimmedString);

export type Int = InferType<typeof Int>;
export type NonNegativeInt = InferType<typeof NonNegativeInt>;
export type PositiveInt = InferType<typeof PositiveInt>;
export type DateIso = InferType<typeof DateIso>;
export type Base64Url = InferType<typeof Base64Url>;
export type Json = InferType<typeof Json>;
export type Mnemonic = InferType<typeof Mnemonic>;
export type UrlSafeString = InferType<typeof UrlSafeString>;
