// The duration reader on 100,000-character texts built to make a backtracking
// pattern slow: the slowest text's best of five runs.
import { parseDurationMinutes } from "../web/model/durations";
import { ADVERSARIAL_DURATIONS } from "../web/model/durations.fixture";

let worst = 0;
for (const [, text] of ADVERSARIAL_DURATIONS) {
  const times = Array.from({ length: 5 }, () => {
    const start = performance.now();
    if (parseDurationMinutes(text) !== null) throw new Error("a time read from a text without one");
    return performance.now() - start;
  });
  worst = Math.max(worst, Math.min(...times));
}
console.log(`duration-parse-worst-100k (goal 5): ${worst.toFixed(3)} ms`);
