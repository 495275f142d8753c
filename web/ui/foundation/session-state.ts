// The last location and the cooking step, kept in local storage for four hours
// so a restart comes back to them. Storage that fails or holds junk is treated
// as empty: nothing here ever reports an error.

export const SESSION_TTL_MS = 14_400 * 1000;
export const NAV_STATE_KEY = "sorbel-nav-state";
export const COOKING_STATE_KEY = "sorbel-cooking-state";

export type NavState = { readonly path: string; readonly timestamp: number };
export type CookingState = { readonly recipeId: string; readonly stepIndex: number; readonly timestamp: number };

/** The storage and the clock; tests pass their own. */
export type SessionEnv = { readonly storage: () => Storage; readonly now: () => number };

const defaultEnv: SessionEnv = { storage: () => window.localStorage, now: () => Date.now() };

const write = (env: SessionEnv, key: string, value: unknown): void => {
  try {
    env.storage().setItem(key, JSON.stringify(value));
  } catch {
    // full or disabled storage: nothing is kept
  }
};

const remove = (env: SessionEnv, key: string): void => {
  try {
    env.storage().removeItem(key);
  } catch {
    // disabled storage: nothing to remove
  }
};

const read = (env: SessionEnv, key: string): Record<string, unknown> | null => {
  try {
    const text = env.storage().getItem(key);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
};

// Exactly four hours old is still valid.
const isStale = (env: SessionEnv, timestamp: unknown): boolean =>
  typeof timestamp !== "number" || env.now() - timestamp > SESSION_TTL_MS;

export function saveNavState(pathname: string, search: string, env: SessionEnv = defaultEnv): void {
  write(env, NAV_STATE_KEY, { path: pathname + search, timestamp: env.now() } satisfies NavState);
}

export function loadNavState(env: SessionEnv = defaultEnv): string | null {
  const entry = read(env, NAV_STATE_KEY);
  if (entry === null) return null;
  if (isStale(env, entry.timestamp)) {
    remove(env, NAV_STATE_KEY);
    return null;
  }
  return typeof entry.path === "string" ? entry.path : null;
}

export function saveCookingState(recipeId: string, stepIndex: number, env: SessionEnv = defaultEnv): void {
  write(env, COOKING_STATE_KEY, { recipeId, stepIndex, timestamp: env.now() } satisfies CookingState);
}

export function loadCookingStep(recipeId: string, env: SessionEnv = defaultEnv): number | null {
  const entry = read(env, COOKING_STATE_KEY);
  // Another recipe's entry stays for that recipe.
  if (entry === null || entry.recipeId !== recipeId) return null;
  if (isStale(env, entry.timestamp)) {
    remove(env, COOKING_STATE_KEY);
    return null;
  }
  return typeof entry.stepIndex === "number" ? entry.stepIndex : null;
}

export function clearCookingState(env: SessionEnv = defaultEnv): void {
  remove(env, COOKING_STATE_KEY);
}
