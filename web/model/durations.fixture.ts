// Long texts on which a duration pattern that backtracks over each character
// takes seconds: shared by the parser's tests and its benchmark.
export const ADVERSARIAL_DURATIONS: readonly (readonly [string, string])[] = [
  ["digits then a letter", "9".repeat(100_000) + "x"],
  ["digits then a word", "9".repeat(100_000) + " zzz"],
  ["an ISO start then digits", "pt" + "9".repeat(100_000) + "x"],
  ["a number then blanks", "1" + " ".repeat(100_000) + "x"],
];
