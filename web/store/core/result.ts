// Failures a caller can expect travel as values; only program faults throw.

export type Ok<T> = { readonly ok: true; readonly value: T };
export type Err<E> = { readonly ok: false; readonly error: E };
export type Result<T, E> = Ok<T> | Err<E>;

export function ok(): Ok<void>;
export function ok<T>(value: T): Ok<T>;
export function ok<T>(value?: T): Ok<T | undefined> {
  return { ok: true, value };
}

export const err = <E>(error: E): Err<E> => ({ ok: false, error });

/** The value, or an Error "getOrThrow" carrying the error record as its cause. */
export function getOrThrow<T, E>(result: Result<T, E>): T {
  if (result.ok) return result.value;
  throw new Error("getOrThrow", { cause: result.error });
}

export function trySync<T, E>(fn: () => T, mapError: (thrown: unknown) => E): Result<T, E> {
  try {
    return ok(fn());
  } catch (thrown) {
    return err(mapError(thrown));
  }
}

export async function tryAsync<T, E>(fn: () => Promise<T>, mapError: (thrown: unknown) => E): Promise<Result<T, E>> {
  try {
    return ok(await fn());
  } catch (thrown) {
    return err(mapError(thrown));
  }
}
