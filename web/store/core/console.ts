// The store's console: silent unless logging is on, except for errors.

type Method = (...args: unknown[]) => void;

const switchable = [
  "log",
  "info",
  "warn",
  "debug",
  "time",
  "timeEnd",
  "timeLog",
  "dir",
  "table",
  "count",
  "assert",
  "trace",
] as const;

export type StoreConsole = { enabled: boolean; readonly error: Method } & {
  readonly [K in (typeof switchable)[number]]: Method;
};

export const createConsole = (
  options: { readonly enableLogging?: boolean } = {},
  target: Pick<Console, (typeof switchable)[number] | "error"> = globalThis.console,
): StoreConsole => {
  const store = { enabled: options.enableLogging ?? false } as { enabled: boolean } & Record<string, Method>;
  for (const name of switchable) {
    store[name] = (...args: unknown[]) => {
      if (store.enabled) (target[name] as Method)(...args);
    };
  }
  store.error = (...args: unknown[]) => target.error(...args);
  return store as unknown as StoreConsole;
};
