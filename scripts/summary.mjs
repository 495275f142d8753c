// Sums the reports of every runner into one line: "N passed, N failed, N skipped".
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

const dir = process.argv[2];
let passed = 0, failed = 0, skipped = 0;

for (const file of readdirSync(dir)) {
  const text = readFileSync(join(dir, file), "utf8");
  if (file === "dependencies.json") {
    // dependency-cruiser's report: the import rules count as one check, each broken rule as a failure.
    const errors = JSON.parse(text).summary.error;
    passed += errors === 0 ? 1 : 0;
    failed += errors;
  } else if (file.endsWith(".json")) {
    const r = JSON.parse(text);
    passed += r.numPassedTests;
    failed += r.numFailedTests;
    skipped += r.numPendingTests + (r.numTodoTests ?? 0);
    // A suite that failed to load has no test results but must still count as a failure.
    failed += (r.testResults ?? []).filter((s) => s.status === "failed" && s.assertionResults.length === 0).length;
  } else if (file.endsWith(".xml")) {
    const suite = text.match(/<testsuite\b[^>]*>/)?.[0] ?? "";
    const num = (name) => Number(suite.match(new RegExp(`\\b${name}="(\\d+)"`))?.[1] ?? 0);
    const total = num("tests"), bad = num("failures") + num("errors"), skip = num("skipped") + num("disabled");
    passed += total - bad - skip;
    failed += bad;
    skipped += skip;
    // On CI PostgreSQL is installed: a suite that skipped for want of it tested nothing.
    if (process.env.CI === "true") {
      for (const [, name, body] of text.matchAll(/<testcase\b[^>]*\bname="([^"]*)"[^>]*>([\s\S]*?)<\/testcase>/g)) {
        if (!/<skipped\b/.test(body) || !/PostgreSQL unavailable/.test(body)) continue;
        console.error(`PostgreSQL suite skipped on CI: ${name}`);
        failed += 1;
      }
    }
  }
}
const expected = ["dependencies.json", "ctest.xml", "fuzz.xml", "vitest-unit.json", "vitest-e2e.json", "bench-quick.json"];
for (const name of expected) if (!existsSync(join(dir, name))) { console.error(`missing report: ${name}`); failed += 1; }
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
