// Which import provider handles a file, by its name's extension.

export type ImportProvider = {
  readonly supportedExtensions: readonly string[];
  readonly canHandle: (file: { readonly name: string }) => boolean;
};

const byExtension = (extensions: readonly string[]): ImportProvider => ({
  supportedExtensions: extensions,
  canHandle: (file) => extensions.some((extension) => file.name.toLowerCase().endsWith(extension)),
});

export const IMPORT_PROVIDERS: Readonly<Record<string, ImportProvider>> = {
  paprika: byExtension([".paprikarecipes", ".paprikarecipe"]),
};

export const getSupportedImportExtensions = (): string[] => Object.values(IMPORT_PROVIDERS).flatMap((p) => [...p.supportedExtensions]);

export const findProviderForFile = (file: { readonly name: string }): string | undefined =>
  Object.keys(IMPORT_PROVIDERS).find((key) => IMPORT_PROVIDERS[key]!.canHandle(file));

export const findProviderForFileName = (name: string): string | undefined =>
  Object.keys(IMPORT_PROVIDERS).find((key) =>
    IMPORT_PROVIDERS[key]!.supportedExtensions.some((extension) => name.toLowerCase().endsWith(extension)),
  );
