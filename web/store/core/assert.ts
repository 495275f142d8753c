// Program faults: these throw, unlike failures a caller can expect.

export function assert(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

export type NonEmptyReadonlyArray<T> = readonly [T, ...T[]];

export function assertNonEmptyArray<T>(
  array: ReadonlyArray<T>,
  message = "Expected a non-empty readonly array.",
): asserts array is NonEmptyReadonlyArray<T> {
  assert(array.length > 0, message);
}

/** For the `default` of a switch over a closed set of kinds. */
export const exhaustiveCheck = (value: never): never => {
  throw new Error(`exhaustiveCheck unhandled case: ${JSON.stringify(value)}`);
};
