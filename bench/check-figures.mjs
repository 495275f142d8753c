// Reads benchmark output on standard input and checks that the figures printed are
// those of the list: a figure that stops printing is a benchmark that no longer
// measures it. Sizes in names are read as N, since a quick run prints small ones.
import { readFileSync } from "node:fs";

const FIGURE = /^([A-Za-z][^\n]*?): (-?[\d.]+|NaN|Infinity|skipped)\b/;
export const figureKey = (name) => name.replace(/\d+(\.\d+)?(e\d+)?/g, "N").trim();

const listed = new Set(
  readFileSync(process.argv[2], "utf8")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#")),
);
const printed = new Set();
for (const line of readFileSync(0, "utf8").split("\n")) {
  const match = FIGURE.exec(line);
  if (match && !match[1].startsWith("bench")) printed.add(figureKey(match[1]));
}
const missing = [...listed].filter((name) => !printed.has(name));
const unlisted = [...printed].filter((name) => !listed.has(name));
for (const name of missing) console.log(`bench: figure not printed: ${name}`);
for (const name of unlisted) console.log(`bench: figure printed but not in ${process.argv[2]}: ${name}`);
if (missing.length > 0 || unlisted.length > 0) process.exit(1);
console.log(`bench: all ${listed.size} listed figures printed`);
