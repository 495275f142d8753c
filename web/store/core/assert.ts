// Program faults: these throw, unlike failures a caller can expect.

export function assert(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

/** For the `default` of a switch over a closed set of kinds. */
export const exhaustiveCheck = (value: never): never => {
  throw new Error(`exhaustiveCheck unhandled case: ${JSON.stringify(value)}`);
};
