// Types built from other types: lists, sets, records, objects, unions and
// recursive types.

import { isPlainRecord, literal, Null, type LiteralType, type LiteralValue } from "./kinds.ts";
import { err, ok, type Result } from "./result.ts";
import {
  createType,
  isType,
  type AnyType,
  type InferErrors,
  type InferInput,
  type InferType,
  type Type,
  type TypeErrorRecord,
} from "./type.ts";

/** What `fromParent` of a type accepts. */
export type InferParent<T extends AnyType> = Parameters<T["fromParent"]>[0];

type Simplify<T> = { [K in keyof T]: T[K] } & {};

// An own property even for the key "__proto__", which plain assignment would turn
// into a prototype change; records from outside may carry it.
const setOwn = (target: Record<string, unknown>, key: string, value: unknown): void => {
  if (key === "__proto__") Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
};

// --- Array and Set

export type ElementReason<E> = { readonly kind: "Element"; readonly index: number; readonly error: E };

export interface ArrayError<E = TypeErrorRecord> extends TypeErrorRecord<"Array"> {
  readonly value: unknown;
  readonly reason: { readonly kind: "NotArray" } | ElementReason<E>;
}

export type ArrayType<E extends AnyType> = Type<
  "Array",
  InferType<E>[],
  InferInput<E>[],
  ArrayError<InferErrors<E>>,
  InferParent<E>[],
  never
> & { readonly element: E };

export const array = <E extends AnyType>(element: E): ArrayType<E> => {
  const each =
    (check: (value: unknown) => Result<unknown, TypeErrorRecord>) =>
    (value: ReadonlyArray<unknown>): Result<unknown[], ArrayError> => {
      const out = new Array<unknown>(value.length);
      for (let index = 0; index < value.length; index++) {
        const result = check(value[index]);
        if (!result.ok) return err({ type: "Array", value, reason: { kind: "Element", index, error: result.error } });
        out[index] = result.value;
      }
      return ok(out);
    };
  const checkElements = each(element.fromUnknown);
  const fromUnknown = (value: unknown) =>
    Array.isArray(value) ? checkElements(value) : err({ type: "Array", value, reason: { kind: "NotArray" } } as const);
  return createType("Array", fromUnknown, each(element.fromParent), { element }) as unknown as ArrayType<E>;
};

export interface SetError<E = TypeErrorRecord> extends TypeErrorRecord<"Set"> {
  readonly value: unknown;
  readonly reason: { readonly kind: "NotSet" } | ElementReason<E>;
}

export type SetType<E extends AnyType> = Type<
  "Set",
  Set<InferType<E>>,
  Set<InferInput<E>>,
  SetError<InferErrors<E>>,
  Set<InferParent<E>>,
  never
> & { readonly element: E };

export const set = <E extends AnyType>(element: E): SetType<E> => {
  const each =
    (check: (value: unknown) => Result<unknown, TypeErrorRecord>) =>
    (value: ReadonlySet<unknown>): Result<Set<unknown>, SetError> => {
      const out = new Set<unknown>();
      let index = 0;
      for (const member of value) {
        const result = check(member);
        if (!result.ok) return err({ type: "Set", value, reason: { kind: "Element", index, error: result.error } });
        out.add(result.value);
        index++;
      }
      return ok(out);
    };
  const checkMembers = each(element.fromUnknown);
  const fromUnknown = (value: unknown) =>
    value instanceof Set ? checkMembers(value) : err({ type: "Set", value, reason: { kind: "NotSet" } } as const);
  return createType("Set", fromUnknown, each(element.fromParent), { element }) as unknown as SetType<E>;
};

// --- Record

export interface RecordError<KE = TypeErrorRecord, VE = TypeErrorRecord> extends TypeErrorRecord<"Record"> {
  readonly value: unknown;
  readonly reason:
    | { readonly kind: "NotRecord" }
    | { readonly kind: "Key"; readonly key: string; readonly error: KE }
    | { readonly kind: "Value"; readonly key: string; readonly error: VE };
}

export type RecordType<K extends AnyType, V extends AnyType> = Type<
  "Record",
  Record<InferType<K> & string, InferType<V>>,
  Record<InferInput<K> & string, InferInput<V>>,
  RecordError<InferErrors<K>, InferErrors<V>>,
  Record<InferParent<K> & string, InferParent<V>>,
  never
> & { readonly key: K; readonly value: V };

export const record = <K extends AnyType, V extends AnyType>(key: K, value: V): RecordType<K, V> => {
  const entries =
    (checkKey: AnyType["fromUnknown"], checkValue: AnyType["fromUnknown"]) =>
    (input: Record<string, unknown>): Result<Record<string, unknown>, RecordError> => {
      const out: Record<string, unknown> = {};
      for (const k of Object.keys(input)) {
        const keyResult = checkKey(k) as Result<string, TypeErrorRecord>;
        if (!keyResult.ok) return err({ type: "Record", value: input, reason: { kind: "Key", key: k, error: keyResult.error } });
        const valueResult = checkValue(input[k]) as Result<unknown, TypeErrorRecord>;
        if (!valueResult.ok) {
          return err({ type: "Record", value: input, reason: { kind: "Value", key: k, error: valueResult.error } });
        }
        setOwn(out, keyResult.value, valueResult.value);
      }
      return ok(out);
    };
  const checkEntries = entries(key.fromUnknown, value.fromUnknown);
  const fromUnknown = (input: unknown) =>
    isPlainRecord(input)
      ? checkEntries(input)
      : err({ type: "Record", value: input, reason: { kind: "NotRecord" } } as const);
  return createType("Record", fromUnknown, entries(key.fromParent, value.fromParent), {
    key,
    value,
  }) as unknown as RecordType<K, V>;
};

// --- Optional and Object

export type OptionalType<P extends AnyType> = Type<
  "Optional",
  InferType<P>,
  InferInput<P>,
  InferErrors<P>,
  InferParent<P>,
  never
> & { readonly parent: P };

/** Only meaningful as a field of `object`: the field may be absent. */
export const optional = <P extends AnyType>(parent: P): OptionalType<P> =>
  createType("Optional", parent.fromUnknown, parent.fromParent, { parent }) as unknown as OptionalType<P>;

export type Props = { readonly [key: string]: AnyType };

type OptionalKeys<P extends Props> = { [K in keyof P]: P[K] extends { readonly name: "Optional" } ? K : never }[keyof P];
type RequiredKeys<P extends Props> = Exclude<keyof P, OptionalKeys<P>>;
type Fields<P extends Props, Of extends "Type" | "Input"> = Simplify<
  { [K in RequiredKeys<P>]: P[K][Of] } & { [K in OptionalKeys<P>]?: P[K][Of] }
>;
type ParentFields<P extends Props> = Simplify<
  { [K in RequiredKeys<P>]: InferParent<P[K]> } & { [K in OptionalKeys<P>]?: InferParent<P[K]> }
>;

export type ObjectReason<P extends Props> =
  | { readonly kind: "NotObject" }
  | { readonly kind: "ExtraKeys"; readonly extraKeys: ReadonlyArray<string> }
  | { readonly kind: "Props"; readonly errors: { readonly [K in keyof P]?: InferErrors<P[K]> } };

export interface ObjectError<P extends Props = Props> extends TypeErrorRecord<"Object"> {
  readonly value: unknown;
  readonly reason: ObjectReason<P>;
}

export type ObjectType<P extends Props> = Type<
  "Object",
  Fields<P, "Type">,
  Fields<P, "Input">,
  ObjectError<P>,
  ParentFields<P>,
  never
> & { readonly props: P };

export const object = <P extends Props>(props: P): ObjectType<P> => {
  const keys = Object.keys(props);
  const declared = new Set(keys);
  const isOptional = keys.map((key) => props[key]!.name === "Optional");

  const fields =
    (check: (type: AnyType, value: unknown) => Result<unknown, TypeErrorRecord>) =>
    (input: Record<string, unknown>): Result<Record<string, unknown>, ObjectError> => {
      const out: Record<string, unknown> = {};
      let errors: Record<string, TypeErrorRecord> | null = null;
      for (let i = 0; i < keys.length; i++) {
        const key = keys[i]!;
        const present = Object.hasOwn(input, key);
        if (!present && isOptional[i]) continue;
        const result = check(props[key]!, input[key]);
        if (!result.ok) (errors ??= {})[key] = result.error;
        else if (present) setOwn(out, key, result.value);
      }
      return errors === null ? ok(out) : err({ type: "Object", value: input, reason: { kind: "Props", errors } });
    };
  const checkFields = fields((type, value) => type.fromUnknown(value));

  const fromUnknown = (input: unknown): Result<Record<string, unknown>, ObjectError> => {
    if (!isPlainRecord(input)) return err({ type: "Object", value: input, reason: { kind: "NotObject" } });
    // Extra keys win over field errors, so they are looked for first.
    let extraKeys: string[] | null = null;
    for (const key of Object.keys(input)) if (!declared.has(key)) (extraKeys ??= []).push(key);
    if (extraKeys !== null) return err({ type: "Object", value: input, reason: { kind: "ExtraKeys", extraKeys } });
    return checkFields(input);
  };
  return createType("Object", fromUnknown, fields((type, value) => type.fromParent(value)), {
    props,
  }) as unknown as ObjectType<P>;
};

// --- Union

type Member<M> = M extends AnyType ? M : M extends LiteralValue ? LiteralType<M> : never;

export interface UnionError<E = TypeErrorRecord> extends TypeErrorRecord<"Union"> {
  readonly value: unknown;
  readonly errors: ReadonlyArray<E>;
}

export type UnionType<M extends ReadonlyArray<AnyType>> = Type<
  "Union",
  InferType<M[number]>,
  InferInput<M[number]>,
  UnionError<InferErrors<M[number]>>,
  unknown,
  never
> & { readonly members: M };

type Members<M extends ReadonlyArray<unknown>> = { readonly [I in keyof M]: Member<M[I]> };

/** Tries the members in order; a member that is no type object is a literal. */
export const union = <const M extends ReadonlyArray<AnyType | LiteralValue>>(
  ...members: M
): UnionType<Members<M> & ReadonlyArray<AnyType>> => {
  const types = members.map((member) => (isType(member) ? member : literal(member)));
  const fromUnknown = (value: unknown): Result<unknown, UnionError> => {
    const errors: TypeErrorRecord[] = [];
    for (const type of types) {
      const result = type.fromUnknown(value) as Result<unknown, TypeErrorRecord>;
      if (result.ok) return result;
      errors.push(result.error);
    }
    return err({ type: "Union", value, errors });
  };
  return createType("Union", fromUnknown, fromUnknown, { members: types }) as unknown as UnionType<
    Members<M> & ReadonlyArray<AnyType>
  >;
};

export const nullOr = <T extends AnyType>(type: T): UnionType<readonly [typeof Null, T]> =>
  union(Null, type) as unknown as UnionType<readonly [typeof Null, T]>;

export const isNullableUnion = (type: AnyType): boolean =>
  type.name === "Union" && (type as unknown as { members: ReadonlyArray<AnyType> }).members.some((m) => m.name === "Null");

// --- Recursive

export type RecursiveType<T extends AnyType> = Type<
  "Recursive",
  InferType<T>,
  InferInput<T>,
  InferErrors<T>,
  InferParent<T>,
  never
> & { readonly getParentType: () => T };

/** For a type that refers to itself: `create` runs on first use, not at definition. */
export const recursive = <T extends AnyType>(create: () => T): RecursiveType<T> => {
  let built: T | null = null;
  const getParentType = (): T => (built ??= create());
  return createType(
    "Recursive",
    (value: unknown) => getParentType().fromUnknown(value),
    (value: unknown) => getParentType().fromParent(value),
    { getParentType },
  ) as unknown as RecursiveType<T>;
};

// --- Object reshaping

type NullableToOptional<P extends Props> = {
  [K in keyof P]: P[K] extends { readonly name: "Union" } ? (null extends InferType<P[K]> ? OptionalType<P[K]> : P[K]) : P[K];
};

/** An object whose nullable union fields may be absent. */
export const nullableToOptional = <P extends Props>(props: P): ObjectType<NullableToOptional<P>> => {
  const out: Record<string, AnyType> = {};
  for (const [key, type] of Object.entries(props)) out[key] = isNullableUnion(type) ? optional(type) : type;
  return object(out) as unknown as ObjectType<NullableToOptional<P>>;
};

export const omit = <P extends Props, K extends keyof P & string>(
  type: ObjectType<P>,
  ...keys: ReadonlyArray<K>
): ObjectType<Omit<P, K>> => {
  const dropped = new Set<string>(keys);
  const out: Record<string, AnyType> = {};
  for (const [key, field] of Object.entries(type.props)) if (!dropped.has(key)) out[key] = field;
  return object(out) as unknown as ObjectType<Omit<P, K>>;
};
