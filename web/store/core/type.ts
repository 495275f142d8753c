// The core of the run-time type library: the type object, its marker and the
// standard validation entry. Kinds, refinements and composites build on `createType`.

import { errorIssues } from "./format.ts";
import { type Result, getOrThrow } from "./result.ts";

/** Tells type objects from other values; the `QuenliType` kind accepts what carries it. */
export const TypeMarker = Symbol("quenli.Type");

/** Every error record names its kind in `type`; the other fields carry the details. */
export interface TypeErrorRecord<Name extends string = string> {
  readonly type: Name;
  readonly value?: unknown;
}

declare const brandSymbol: unique symbol;
/** A compile-time tag that keeps, say, a `RecipeId` apart from a plain string. */
export interface Brand<B extends string> {
  readonly [brandSymbol]: { readonly [K in B]: true };
}

/** The vendor-neutral validation entry that form and schema libraries understand. */
export interface StandardSchemaV1<Input = unknown, Output = Input> {
  readonly "~standard": {
    readonly version: 1;
    readonly vendor: string;
    readonly validate: (value: unknown) => StandardResult<Output>;
    readonly types?: { readonly input: Input; readonly output: Output } | undefined;
  };
}
export type StandardIssue = { readonly message: string; readonly path: ReadonlyArray<PropertyKey> };
export type StandardResult<Output> =
  | { readonly value: Output; readonly issues?: undefined }
  | { readonly issues: ReadonlyArray<StandardIssue> };

/**
 * A type object. `T` is the validated value, `Input` what `from` accepts, `E` the
 * type's own error, `Parent` what `fromParent` accepts and `PE` the errors the parent
 * check can add before the type's own check runs.
 */
export interface Type<
  Name extends string = string,
  T = unknown,
  Input = unknown,
  E extends TypeErrorRecord = TypeErrorRecord,
  Parent = unknown,
  PE extends TypeErrorRecord = never,
> extends StandardSchemaV1<Input, T> {
  readonly [TypeMarker]: true;
  readonly name: Name;
  readonly fromUnknown: (value: unknown) => Result<T, E | PE>;
  readonly from: (value: Input) => Result<T, E | PE>;
  readonly fromParent: (value: Parent) => Result<T, E>;
  readonly is: (value: unknown) => value is T;
  readonly orThrow: (value: unknown) => T;
  readonly orNull: (value: unknown) => T | null;
  /** Compile-time only: the value, input and error types, read by the `Infer*` helpers. */
  readonly Type: T;
  readonly Input: Input;
  readonly Error: E;
  readonly Errors: E | PE;
}

// A type object of any shape, for constraints. `Input` and `Parent` appear both as
// parameters and as results, so only `any` lets every concrete type be assigned here.
export type AnyType = Type<string, any, any, any, any, any>;

export type InferType<T extends AnyType> = T["Type"];
export type InferInput<T extends AnyType> = T["Input"];
export type InferError<T extends AnyType> = T["Error"];
export type InferErrors<T extends AnyType> = T["Errors"];

export const isType = (value: unknown): value is AnyType =>
  typeof value === "object" && value !== null && (value as { [TypeMarker]?: unknown })[TypeMarker] === true;

/**
 * Builds a type object from its name, the unknown-value check, the own check on a
 * parent value and any extra members (`element`, `props`, `brand`, ...).
 */
export function createType<
  Name extends string,
  T,
  Input,
  E extends TypeErrorRecord,
  Parent,
  PE extends TypeErrorRecord,
  Extra extends object = object,
>(
  name: Name,
  fromUnknown: (value: unknown) => Result<T, E | PE>,
  fromParent: (value: Parent) => Result<T, E>,
  extra?: Extra,
): Type<Name, T, Input, E, Parent, PE> & Extra {
  const is = (value: unknown): value is T => fromUnknown(value).ok;
  const type = {
    [TypeMarker]: true as const,
    name,
    fromUnknown,
    from: fromUnknown as (value: Input) => Result<T, E | PE>,
    fromParent,
    is,
    orThrow: (value: unknown) => getOrThrow(fromUnknown(value)),
    orNull: (value: unknown) => {
      const result = fromUnknown(value);
      return result.ok ? result.value : null;
    },
    "~standard": {
      version: 1 as const,
      vendor: "quenli",
      validate: (value: unknown): StandardResult<T> => {
        const result = fromUnknown(value);
        return result.ok ? { value: result.value } : { issues: errorIssues(result.error) };
      },
    },
    ...extra,
  };
  return type as unknown as Type<Name, T, Input, E, Parent, PE> & Extra;
}
