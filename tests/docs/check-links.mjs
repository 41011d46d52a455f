// Checks the links between the README and the pages of docs/: every
// relative link names a file that exists and, with a #fragment, a heading
// of that page (as the forge turns a heading into an anchor). Run by CTest:
//   node tests/docs/check-links.mjs SOURCE_DIR
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

const root = resolve(process.argv[2] ?? ".");
// The README is the door: what it is, the two commands, a first transfer and
// where to read next. Everything else has a page in docs/.
const readmeMaxLines = 220;

const pages = [
  join(root, "README.md"),
  ...readdirSync(join(root, "docs"))
    .filter((name) => name.endsWith(".md"))
    .map((name) => join(root, "docs", name)),
];

// Outside code blocks, so a shell comment is not taken for a heading.
function prose(text) {
  const lines = [];
  let fenced = false;
  for (const line of text.split("\n")) {
    if (/^\s*(```|~~~)/.test(line)) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) lines.push(line);
  }
  return lines;
}

function anchorsOf(file) {
  const seen = new Map();
  const anchors = new Set();
  for (const line of prose(readFileSync(file, "utf8"))) {
    const heading = /^#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (!heading) continue;
    const base = heading[1]
      .replace(/`/g, "")
      .toLowerCase()
      .replace(/[^\p{L}\p{N}\p{M} _-]/gu, "")
      .replace(/ /g, "-");
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    anchors.add(n === 0 ? base : `${base}-${n}`);
  }
  return anchors;
}

const problems = [];
for (const page of pages) {
  const lines = prose(readFileSync(page, "utf8"));
  const text = lines.join("\n");
  for (const match of text.matchAll(/\]\(([^)\s]+)\)/g)) {
    const target = match[1];
    if (/^[a-z][a-z0-9+.-]*:/i.test(target)) continue; // https:, mailto:
    const [path, fragment] = target.split("#");
    const file = path === "" ? page : resolve(dirname(page), path);
    const where = relative(root, page);
    if (!existsSync(file)) {
      problems.push(`${where}: ${target}: no such file`);
      continue;
    }
    if (
      fragment !== undefined &&
      file.endsWith(".md") &&
      !anchorsOf(file).has(fragment)
    )
      problems.push(
        `${where}: ${target}: no such heading in ${relative(root, file)}`,
      );
  }
}
const readmeLines = readFileSync(join(root, "README.md"), "utf8").split(
  "\n",
).length;
if (readmeLines > readmeMaxLines)
  problems.push(
    `README.md: ${readmeLines} lines; at most ${readmeMaxLines} (move the rest to docs/)`,
  );

if (problems.length > 0) {
  for (const problem of problems) console.error(problem);
  process.exit(1);
}
console.log(`docs: ${pages.length} pages, every link found`);
