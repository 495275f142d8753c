// With SORBEL_BENCH_QUICK=1 every benchmark runs at small sizes: its figures mean
// nothing then, the run only shows that each benchmark still runs and prints them.
export const QUICK = process.env.SORBEL_BENCH_QUICK === "1";

/** The full size, or the small one in a quick run. */
export const sized = <T>(full: T, quick: T): T => (QUICK ? quick : full);
