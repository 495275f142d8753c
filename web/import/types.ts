// What the import worker and the page say to each other, and the records of
// one imported recipe and of the import's progress.

/** One recipe as the worker read it; optional texts are absent when missing, null or empty. */
export type ImportedRecipe = {
  /** The archive entry or file it came from, to name a recipe without a usable title. */
  readonly entry: string;
  readonly title?: string;
  readonly directions?: string;
  /** 0 to 10. */
  readonly rating: number;
  readonly sourceUrl?: string;
  readonly prepTime?: string;
  readonly cookTime?: string;
  readonly totalTime?: string;
  readonly ingredients: readonly string[];
  readonly categories: readonly string[];
  /** Base64 JPEG, without the data URL prefix. */
  readonly imageData?: string;
  readonly description?: string;
  readonly servings?: string;
};

export type ExtractingProgress = {
  readonly phase: "extracting";
  readonly total: number;
  readonly extracted: number;
  readonly currentFile?: string;
};

export type InsertingProgress = {
  readonly phase: "inserting";
  readonly total: number;
  readonly inserted: number;
  readonly currentRecipe: string;
};

export type ImportProgress = ExtractingProgress | InsertingProgress;


export type ExtractBufferMessage = {
  readonly type: "extract_buffer";
  readonly buffer: ArrayBuffer;
  readonly fileName: string;
  readonly provider: string;
};

/** The file itself, read by parts in the worker: a picked or dropped file is never copied whole. */
export type ExtractFileMessage = {
  readonly type: "extract_file";
  readonly file: Blob;
  readonly fileName: string;
  readonly provider: string;
};

export type ExtractMessage = ExtractBufferMessage | ExtractFileMessage;

/** The page has saved one more batch; the worker reads on while fewer than two wait. */
export type BatchSavedMessage = { readonly type: "batch_saved" };

export type ImportWorkerInput = ExtractMessage | BatchSavedMessage;

export type ImportWorkerOutput =
  | { readonly type: "progress"; readonly progress: ExtractingProgress }
  | { readonly type: "batch"; readonly recipes: readonly ImportedRecipe[] }
  /** An archive entry that gives no recipe, and why; posted in the archive's order among the batches. */
  | { readonly type: "skipped"; readonly entry: string; readonly reason: string }
  | { readonly type: "complete"; readonly totalRecipes: number }
  | { readonly type: "error"; readonly message: string };

export type ImportResult = {
  readonly success: boolean;
  readonly imported: number;
  readonly failed: number;
  readonly errors: readonly string[];
};
