// The page's plain TypeScript modules, transpiled into a temporary folder so
// node can import them as they are written.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import ts from "typescript";

const src = join(dirname(fileURLToPath(import.meta.url)), "..", "src");
let out = null;

function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((d) => (d.isDirectory() ? walk(join(dir, d.name)) : [join(dir, d.name)]));
}

function transpileAll() {
  out = mkdtempSync(join(tmpdir(), "jeq-page-"));
  // Node 18 takes a .js file for CommonJS unless its package says otherwise.
  writeFileSync(join(out, "package.json"), '{"type":"module"}\n');
  for (const file of walk(src).filter((f) => f.endsWith(".ts"))) {
    const { outputText } = ts.transpileModule(readFileSync(file, "utf8"), {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    });
    const target = join(out, relative(src, file)).replace(/\.ts$/, ".js");
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, outputText.replace(/(from\s+["'])(\.{1,2}\/[^"']+)(["'])/g, "$1$2.js$3"));
  }
}

// Imports src/<name>.ts; a window object must exist before modules that read it run.
export function pageModule(name) {
  if (!out) transpileAll();
  return import(pathToFileURL(join(out, `${name}.js`)).href);
}
