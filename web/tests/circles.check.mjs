// No module of src/ imports, through any chain, one that imports it back.
// Type-only imports count: the bundle drops them, but they tie the modules'
// meaning together all the same.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const sourceExt = /\.(ts|tsx|mts|js|jsx|mjs)$/;
const tryExt = ["ts", "tsx", "mts", "js", "jsx", "mjs"];

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path, out);
    else if (sourceExt.test(name) && !name.endsWith(".d.ts")) out.push(path);
  }
  return out;
}

// Static and dynamic imports, side-effect imports and re-exports; comments
// are blanked first so that an example in one is no edge.
const importRe =
  /\b(?:import|export)\s[^'"`;]*?\bfrom\s*["']([^"']+)["']|\bimport\s*\(\s*["']([^"']+)["']\s*\)|\bimport\s+["']([^"']+)["']/g;
function specifiers(text) {
  const bare = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'`\\])\/\/.*$/gm, "$1");
  return [...bare.matchAll(importRe)].map((m) => m[1] ?? m[2] ?? m[3]);
}

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

// Only relative specifiers name our own modules; "./x.js" may stand for x.ts.
function resolveLocal(from, spec) {
  if (!spec.startsWith(".")) return null;
  const base = resolve(dirname(from), spec);
  const stem = base.replace(/\.(js|mjs|jsx)$/, "");
  const candidates = [base, ...tryExt.map((e) => `${stem}.${e}`), ...tryExt.map((e) => join(base, `index.${e}`))];
  return candidates.find((c) => sourceExt.test(c) && isFile(c)) ?? null;
}

// Each circle as its modules' paths under root, with the edges that close it.
export function circles(root) {
  const files = walk(root);
  const edges = new Map(
    files.map((f) => [f, [...new Set(specifiers(readFileSync(f, "utf8")).map((s) => resolveLocal(f, s)).filter(Boolean))]]),
  );
  // Tarjan's strongly connected components: one of more than one module, or a
  // module importing itself, is a circle.
  let next = 0;
  const stack = [];
  const seen = new Map();
  const found = [];
  const visit = (v) => {
    const me = { index: next, low: next, on: true };
    next++;
    seen.set(v, me);
    stack.push(v);
    for (const w of edges.get(v)) {
      if (!seen.has(w)) {
        visit(w);
        me.low = Math.min(me.low, seen.get(w).low);
      } else if (seen.get(w).on) me.low = Math.min(me.low, seen.get(w).index);
    }
    if (me.low !== me.index) return;
    const part = [];
    let w;
    do {
      w = stack.pop();
      seen.get(w).on = false;
      part.push(w);
    } while (w !== v);
    if (part.length > 1 || edges.get(v).includes(v)) {
      const inPart = new Set(part);
      const name = (f) => relative(root, f);
      found.push({
        modules: part.map(name).sort(),
        edges: part.flatMap((f) => edges.get(f).filter((t) => inPart.has(t)).map((t) => `${name(f)} -> ${name(t)}`)).sort(),
      });
    }
  };
  for (const f of files) if (!seen.has(f)) visit(f);
  return found.sort((x, y) => x.modules[0].localeCompare(y.modules[0]));
}

test("the page's modules import one way", () => {
  const found = circles(join(dirname(fileURLToPath(import.meta.url)), "..", "src"));
  assert.deepEqual(found, [], found.map((c) => `import circle:\n  ${c.edges.join("\n  ")}`).join("\n"));
});

test("a circle through a type import, a re-export or a dynamic import is found, a comment is none", () => {
  const root = mkdtempSync(join(tmpdir(), "jeq-circles-"));
  try {
    const put = (path, text) => {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    };
    put("a.tsx", 'import type { B } from "./b";\nexport const a = 1;\n');
    put("b.ts", 'export { a } from "./a";\nexport type B = number;\n');
    put("lazy/index.ts", 'export const load = () => import("../c.js");\n');
    put("c.ts", 'import "./lazy";\n');
    put("d.ts", '// import { a } from "./e";\nexport const d = /* import "./e" */ 1;\n');
    put("e.ts", 'import { d } from "./d";\nimport { useState } from "react";\nexport const e = d + (useState ? 1 : 0);\n');
    assert.deepEqual(circles(root), [
      { modules: ["a.tsx", "b.ts"], edges: ["a.tsx -> b.ts", "b.ts -> a.tsx"] },
      { modules: ["c.ts", "lazy/index.ts"], edges: ["c.ts -> lazy/index.ts", "lazy/index.ts -> c.ts"] },
    ]);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
