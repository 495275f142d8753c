import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { decodeBase64Url, encodeBase64Url, isBase64Url } from "./base64url.ts";
import { SimpleName } from "./columns.ts";
import { array, nullableToOptional, nullOr, object, omit, optional, record, recursive, set, union } from "./composite.ts";
import { formatError } from "./format.ts";
import { Id, tableIdType } from "./id.ts";
import {
  BigInt,
  Boolean,
  Function,
  instanceOf,
  literal,
  Null,
  Number,
  QuenliType,
  String,
  Uint8Array as Bytes,
  Undefined,
  Unknown,
} from "./kinds.ts";
import {
  between,
  brand,
  DateIso,
  Finite,
  Int,
  Json,
  length,
  lessThanOrEqualTo,
  maxLength,
  minLength,
  Mnemonic,
  NonNaN,
  Negative,
  NonNegative,
  NonNegativeInt,
  NonPositive,
  Positive,
  PositiveInt,
  regex,
  TrimmedString,
  UrlSafeString,
} from "./refinements.ts";
import { validMutationSize } from "./rows.ts";
import { isType, type AnyType, type InferType, type TypeErrorRecord } from "./type.ts";

const jsonMessage = (text: string): string => {
  try {
    JSON.parse(text);
    return "";
  } catch (thrown) {
    return (thrown as Error).message;
  }
};

const urlSafe = /^[A-Za-z0-9_-]+$/;
// fixmap (1), "s" (2), str32 header (5) and 700,000 characters.
const big = { s: "x".repeat(700_000) };

// Every text of the formatter, with the record that produces it.
type ErrorFields = TypeErrorRecord & { readonly [field: string]: unknown };
const formatterRows: ReadonlyArray<[string, AnyType, unknown, ErrorFields, string]> = [
  ["String", String, 5, { type: "String", value: 5 }, "A value 5 is not a string."],
  ["Number", Number, "5", { type: "Number", value: "5" }, 'A value "5" is not a number.'],
  ["BigInt", BigInt, 1, { type: "BigInt", value: 1 }, "A value 1 is not a bigint."],
  ["Boolean", Boolean, null, { type: "Boolean", value: null }, "A value null is not a boolean."],
  ["Undefined", Undefined, null, { type: "Undefined", value: null }, "A value null is not a undefined."],
  ["Null", Null, undefined, { type: "Null", value: undefined }, "A value undefined is not a null."],
  ["Function", Function, {}, { type: "Function", value: {} }, "A value {} is not a function."],
  ["Uint8Array", Bytes, [1], { type: "Uint8Array", value: [1] }, "A value [1] is not a uint8array."],
  ["InstanceOf", instanceOf(Date), "x", { type: "InstanceOf", value: "x", ctor: "Date" }, 'The value "x" is not an instance of Date.'],
  ["QuenliType", QuenliType, { name: "String" }, { type: "QuenliType", value: { name: "String" } }, 'Value {"name":"String"} is not a valid Quenli Type.'],
  ["Trimmed", TrimmedString, " a", { type: "Trimmed", value: " a" }, 'The value " a" must be trimmed.'],
  ["MinLength", minLength(2)(String), "a", { type: "MinLength", value: "a", min: 2 }, 'The value "a" does not meet the minimum length of 2.'],
  ["MaxLength", maxLength(1)(String), "ab", { type: "MaxLength", value: "ab", max: 1 }, 'The value "ab" exceeds the maximum length of 1.'],
  ["Length of bytes", length(2)(Bytes), new Uint8Array(3), { type: "Length", value: new Uint8Array(3), exact: 2 }, 'The value {"0":0,"1":0,"2":0} does not have the required length of 2.'],
  ["DateIso", DateIso, "2024-02-30T00:00:00.000Z", { type: "DateIso", value: "2024-02-30T00:00:00.000Z" }, 'The value "2024-02-30T00:00:00.000Z" is not a valid ISO 8601 date string.'],
  ["Mnemonic", Mnemonic, "abandon abandon", { type: "Mnemonic", value: "abandon abandon" }, 'Invalid BIP39 mnemonic: "abandon abandon".'],
  ["Regex", UrlSafeString, "a b", { type: "Regex", name: "UrlSafeString", value: "a b", pattern: urlSafe }, 'The value "a b" does not match the pattern for UrlSafeString: /^[A-Za-z0-9_-]+$/.'],
  ["Positive", Positive, 0, { type: "Positive", value: 0 }, "The value 0 must be positive (> 0)."],
  ["Negative", Negative, 0, { type: "Negative", value: 0 }, "The value 0 must be negative (< 0)."],
  ["NonPositive", NonPositive, 1, { type: "NonPositive", value: 1 }, "The value 1 must be non-positive (≤ 0)."],
  ["NonNegative", NonNegative, -1, { type: "NonNegative", value: -1 }, "The value -1 must be non-negative (≥ 0)."],
  ["Int", Int, 1.5, { type: "Int", value: 1.5 }, "The value 1.5 must be an integer."],
  ["NonNaN", NonNaN, NaN, { type: "NonNaN", value: NaN }, "The value must not be NaN."],
  ["Finite", Finite, Infinity, { type: "Finite", value: Infinity }, "The value Infinity must be finite."],
  ["Between", between(1, 5)(Number), 6, { type: "Between", value: 6, min: 1, max: 5 }, "The value 6 is not between 1 and 5, inclusive."],
  ["LessThanOrEqualTo", lessThanOrEqualTo(5)(Number), 6, { type: "LessThanOrEqualTo", value: 6, max: 5 }, "The value 6 is not <= 5."],
  ["Literal", literal("a"), "b", { type: "Literal", value: "b", expected: "a" }, 'The value "b" is not strictly equal to the expected literal: a.'],
  ["Json", Json, "{", { type: "Json", value: "{", message: jsonMessage("{") }, `Invalid JSON: "{". Error: ${jsonMessage("{")}`],
  ["Array, not a list", array(String), "x", { type: "Array", value: "x", reason: { kind: "NotArray" } }, 'Expected an array but received "x".'],
  [
    "Array, element",
    array(String),
    ["a", 1],
    { type: "Array", value: ["a", 1], reason: { kind: "Element", index: 1, error: { type: "String", value: 1 } } },
    "Invalid element at index 1: A value 1 is not a string.",
  ],
  ["Set, not a set", set(String), [], { type: "Set", value: [], reason: { kind: "NotSet" } }, "Expected a Set but received []."],
  [
    "Set, member by iteration position",
    set(String),
    new Set(["a", 2]),
    { type: "Set", value: new Set(["a", 2]), reason: { kind: "Element", index: 1, error: { type: "String", value: 2 } } },
    "Invalid element at index 1: A value 2 is not a string.",
  ],
  ["Record, not a record", record(String, Number), new Map(), { type: "Record", value: new Map(), reason: { kind: "NotRecord" } }, "Expected a record (plain object) but received {}."],
  [
    "Record, key",
    record(UrlSafeString, Number),
    { "a b": 1 },
    {
      type: "Record",
      value: { "a b": 1 },
      reason: { kind: "Key", key: "a b", error: { type: "Regex", name: "UrlSafeString", value: "a b", pattern: urlSafe } },
    },
    'Invalid key a b: The value "a b" does not match the pattern for UrlSafeString: /^[A-Za-z0-9_-]+$/.',
  ],
  [
    "Record, value",
    record(String, Number),
    { a: "x" },
    { type: "Record", value: { a: "x" }, reason: { kind: "Value", key: "a", error: { type: "Number", value: "x" } } },
    'Invalid value for key a: A value "x" is not a number.',
  ],
  ["Object, not a plain record", object({}), [1], { type: "Object", value: [1], reason: { kind: "NotObject" } }, "Expected a plain object but received [1]"],
  [
    "Object, extra keys win over field errors",
    object({ a: String }),
    { a: 1, z: 1, y: 2 },
    { type: "Object", value: { a: 1, z: 1, y: 2 }, reason: { kind: "ExtraKeys", extraKeys: ["z", "y"] } },
    "Unexpected extra keys: z, y",
  ],
  [
    "Object, field errors",
    object({ a: String, b: Number, c: Null }),
    { a: 1, b: "x", c: null },
    {
      type: "Object",
      value: { a: 1, b: "x", c: null },
      reason: { kind: "Props", errors: { a: { type: "String", value: 1 }, b: { type: "Number", value: "x" } } },
    },
    'Invalid object properties:\n- a: A value 1 is not a string.\n- b: A value "x" is not a number.',
  ],
  [
    "Union",
    union(String, Number),
    true,
    { type: "Union", value: true, errors: [{ type: "String", value: true }, { type: "Number", value: true }] },
    "Value true does not match any member of the union.\nErrors:\n  1. A value true is not a string.\n  2. A value true is not a number.",
  ],
  ["Id", Id, "abc", { type: "Id", value: "abc" }, 'The value "abc" is not a valid Id.'],
  ["TableId", tableIdType("Menu"), "abc", { type: "TableId", value: "abc", table: "Menu" }, 'Invalid Id for table Menu: "abc".'],
  [
    "ValidMutationSize measures the row again",
    validMutationSize(object({ s: String })),
    big,
    { type: "ValidMutationSize", value: big },
    "The mutation size exceeds the maximum limit of 655360 bytes. The provided mutation has a size of 700008 bytes.",
  ],
  ["SimpleName", SimpleName, "a.b", { type: "SimpleName", value: "a.b", parentError: { type: "Regex", name: "UrlSafeString", value: "a.b", pattern: urlSafe } }, 'A value "a.b" is not valid for type SimpleName.'],
  [
    "a brand without refinement falls to the generic text",
    brand("Celsius", Number),
    "x",
    { type: "Celsius", value: "x", parentError: { type: "Number", value: "x" } },
    'A value "x" is not valid for type Celsius.',
  ],
];

describe("error records and their texts", () => {
  test.each(formatterRows)("%s", (_name, type, value, error, text) => {
    const result = type.fromUnknown(value);
    expect(result).toEqual({ ok: false, error });
    if (!result.ok) expect(formatError(result.error)).toBe(text);
  });

  test("a failing value that JSON cannot write is shown in its plain text form", () => {
    expect(formatError({ type: "Number", value: 10n } as TypeErrorRecord)).toBe("A value 10 is not a number.");
    const cyclic: { self?: unknown } = {};
    cyclic.self = cyclic;
    expect(formatError({ type: "String", value: cyclic } as TypeErrorRecord)).toBe("A value [object Object] is not a string.");
  });
});

describe("refinements", () => {
  // [rule, type, value, passes]
  test.each<[string, AnyType, unknown, boolean]>([
    ["Int accepts the largest safe integer", Int, 2 ** 53 - 1, true],
    ["Int refuses one beyond it", Int, 2 ** 53, false],
    ["Number takes NaN and the infinities", Number, -Infinity, true],
    ["NonNegativeInt takes zero", NonNegativeInt, 0, true],
    ["PositiveInt refuses zero", PositiveInt, 0, false],
    ["PositiveInt refuses a fraction", PositiveInt, 1.5, false],
    ["Trimmed sees Unicode white space", TrimmedString, "\u00a0a", false],
    ["Trimmed passes inner blanks", TrimmedString, "a b", true],
    ["DateIso with milliseconds and Z", DateIso, "2024-01-01T00:00:00.000Z", true],
    ["DateIso on a leap day", DateIso, "2024-02-29T12:30:00.000Z", true],
    ["DateIso refuses a day a common year lacks", DateIso, "2023-02-29T00:00:00.000Z", false],
    ["DateIso refuses the text without milliseconds", DateIso, "2024-01-01T00:00:00Z", false],
    ["DateIso refuses an offset instead of Z", DateIso, "2024-01-01T00:00:00.000+00", false],
    ["DateIso refuses hour 24", DateIso, "2024-01-01T24:00:00.000Z", false],
    ["Json takes a bare number", Json, "42", true],
    ["Mnemonic takes a valid phrase", Mnemonic, "abandon ".repeat(11) + "about", true],
    ["Mnemonic refuses a bad checksum", Mnemonic, "abandon ".repeat(12).trim(), false],
    ["MinLength counts UTF-16 units", minLength(2)(String), "😀", true],
    ["Length counts bytes", length(16)(Bytes), new Uint8Array(16), true],
  ])("%s", (_rule, type, value, passes) => {
    expect(type.is(value)).toBe(passes);
  });

  test("a refinement's parent error comes back unchanged", () => {
    expect(Mnemonic.fromUnknown(" abandon")).toEqual({ ok: false, error: { type: "Trimmed", value: " abandon" } });
    expect(PositiveInt.fromUnknown(-2)).toEqual({ ok: false, error: { type: "NonNegative", value: -2 } });
  });

  test("fromParent runs only the brand's own check", () => {
    expect(PositiveInt.fromParent(0 as never).ok).toBe(false);
    // The parent checks (Int, NonNegative) are assumed, so a fraction is not looked at.
    expect(PositiveInt.fromParent(1.5 as never).ok).toBe(true);
    expect(PositiveInt.fromUnknown(1.5).ok).toBe(false);
  });

  test("a global pattern tests every value from its start", () => {
    const Word = regex("Word", /^a+$/g)(String);
    expect([Word.is("aa"), Word.is("aa"), Word.is("aa")]).toEqual([true, true, true]);
  });
});

describe("objects and unions", () => {
  const Row = object({ title: String, note: optional(nullOr(String)), count: Number });

  test("the result holds exactly the declared fields that were present, in a new record", () => {
    const input = { count: 1, title: "a" };
    const result = Row.fromUnknown(input);
    expect(result).toEqual({ ok: true, value: { title: "a", count: 1 } });
    expect(result.ok && result.value).not.toBe(input);
    expect(result.ok && Object.hasOwn(result.value, "note")).toBe(false);
  });

  test.each<[string, unknown, unknown]>([
    ["an absent optional field is skipped", { title: "a", count: 1 }, true],
    ["a present optional field is validated", { title: "a", count: 1, note: 3 }, false],
    ["an optional field present as undefined is validated like any value", { title: "a", count: 1, note: undefined }, false],
    ["an absent required field fails", { title: "a" }, false],
    ["a class instance is not a plain record", new (class Row { title = "a"; count = 1 })(), false],
    ["a record without prototype is plain", Object.assign(Object.create(null), { title: "a", count: 1 }), true],
  ])("%s", (_rule, value, passes) => {
    expect(Row.is(value)).toBe(passes);
  });

  test("an absent required field reports the field type's error for undefined", () => {
    expect(Row.fromUnknown({ title: "a" })).toMatchObject({
      error: { reason: { kind: "Props", errors: { count: { type: "Number", value: undefined } } } },
    });
  });

  test("a record keeps a __proto__ key as data, never as the prototype", () => {
    const input: unknown = JSON.parse('{"__proto__": 1, "a": 2}');
    const result = record(String, Number).fromUnknown(input);
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(Object.getPrototypeOf(result.value)).toBe(Object.prototype);
    expect(Object.keys(result.value)).toEqual(["__proto__", "a"]);
  });

  test("nullableToOptional lets nullable fields be absent; omit drops fields", () => {
    const Loose = nullableToOptional({ a: String, b: nullOr(Number), c: union(Null, "x") });
    expect([Loose.is({ a: "1" }), Loose.is({ b: 1 }), Loose.is({ a: "1", c: null })]).toEqual([true, false, true]);
    const Smaller = omit(Row, "note", "count");
    expect([Object.keys(Smaller.props), Smaller.is({ title: "a", count: 1 })]).toEqual([["title"], false]);
  });

  test("the first union member that passes gives the value", () => {
    const Shape = union(object({ kind: literal("a") }), object({ kind: String, extra: optional(Number) }));
    expect(Shape.fromUnknown({ kind: "a" })).toEqual({ ok: true, value: { kind: "a" } });
    expect(Shape.fromUnknown({ kind: "b", extra: 1 })).toEqual({ ok: true, value: { kind: "b", extra: 1 } });
    expect(union("x", 1).fromUnknown(1)).toEqual({ ok: true, value: 1 });
  });
});

describe("recursive types and the standard entry", () => {
  interface Node {
    name: string;
    children: Node[];
  }
  const TreeNode = recursive(
    (): AnyType => object({ name: String, children: array(TreeNode) }),
  );

  test("a recursive type validates nested values and reports the path to a deep failure", () => {
    const tree = { name: "root", children: [{ name: "a", children: [] }, { name: "b", children: [{ name: 7, children: [] }] }] };
    const valid: Node = { name: "root", children: [{ name: "a", children: [] }] };
    expect(TreeNode.fromUnknown(valid)).toEqual({ ok: true, value: valid });
    expect(TreeNode["~standard"].validate(tree)).toEqual({
      issues: [{ message: "A value 7 is not a string.", path: ["children", 1, "children", 0, "name"] }],
    });
  });

  test("paths lead through set positions and record keys; unions give an issue per member", () => {
    const T = object({ tags: set(String), scores: record(String, union(Null, Number)) });
    const result = T["~standard"].validate({ tags: new Set(["a", 1]), scores: { x: 1, y: "no" } });
    expect(result.issues).toEqual([
      { message: "A value 1 is not a string.", path: ["tags", 1] },
      { message: 'A value "no" is not a null.', path: ["scores", "y"] },
      { message: 'A value "no" is not a number.', path: ["scores", "y"] },
    ]);
  });

  test("a brand without refinement gives its parent's issues", () => {
    const Celsius = brand("Celsius", object({ degrees: Number }));
    expect(Celsius["~standard"].validate({ degrees: "hot" }).issues).toEqual([
      { message: 'A value "hot" is not a number.', path: ["degrees"] },
    ]);
  });

  test("a passing value comes back as the validated value", () => {
    const entry = String["~standard"];
    expect([entry.version, entry.vendor, entry.validate("a")]).toEqual([1, "quenli", { value: "a" }]);
  });

  test("type objects carry the marker; look-alikes do not", () => {
    expect([isType(String), isType(Row()), isType({ name: "String" }), QuenliType.is(Unknown)]).toEqual([
      true,
      true,
      false,
      true,
    ]);
    function Row() {
      return object({ a: String });
    }
  });

  test("orThrow throws the getOrThrow error; orNull gives null", () => {
    expect(() => Int.orThrow(1.5)).toThrow("getOrThrow");
    expect([Int.orNull(1.5), Int.orNull(2)]).toEqual([null, 2]);
  });
});

describe("base64url", () => {
  test("encoding matches the platform's for any bytes, and decoding reads it back", () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 64 }), (bytes) => {
        const text = encodeBase64Url(bytes);
        expect(text).toBe(Buffer.from(bytes).toString("base64url"));
        expect(decodeBase64Url(text)).toEqual(bytes);
        expect(isBase64Url(text)).toBe(true);
      }),
    );
  });

  test("a text passes exactly when it reads back to itself", () => {
    fc.assert(
      fc.property(fc.stringMatching(/^[A-Za-z0-9_-]{0,12}$/), (text) => {
        const bytes = decodeBase64Url(text);
        expect(isBase64Url(text)).toBe(bytes !== null && encodeBase64Url(bytes) === text);
      }),
    );
  });

  test.each<[string, string, boolean]>([
    ["the empty text", "", true],
    ["four characters", "Soup", true],
    ["one character encodes no byte", "A", false],
    ["stray low bits in the last character", "AB", false],
    ["padding", "AA==", false],
    ["the standard alphabet's + and /", "a+b/", false],
    ["a non-ASCII character", "AAé", false],
  ])("%s", (_rule, text, passes) => {
    expect(isBase64Url(text)).toBe(passes);
  });
});

// Compile-time checks: the inferred shapes are what callers write against.
const RowShape = object({ a: String, b: optional(nullOr(Number)) });
const shaped: InferType<typeof RowShape> = { a: "x" };
void shaped;
