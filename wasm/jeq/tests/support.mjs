// What the module's suites share: the module itself, raw calls through its
// memory, the fixture workspace, and WasmEngine compiled from its TypeScript.
import { readFileSync, readdirSync, statSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.JEQ_SOURCE_DIR ?? path.resolve(here, "../../..");
export const modulePath = process.env.JEQ_WASM_MODULE ?? path.join(sourceDir, "build/wasm/bin/jeq.wasm");
// The build's setting; outside CTest, the default its CMakeLists.txt states.
export const initialMemory = Number(
  process.env.JEQ_WASM_INITIAL_MEMORY ??
    /set\(JEQ_WASM_INITIAL_MEMORY (\d+)/.exec(readFileSync(path.join(here, "../CMakeLists.txt"), "utf8"))?.[1],
);

function moduleBytes() {
  try {
    return readFileSync(modulePath);
  } catch (e) {
    throw new Error(`${modulePath} is missing: build the wasm engine first (scripts/test does): ${e.message}`);
  }
}

export const bytes = moduleBytes();
export const compiled = new WebAssembly.Module(bytes);

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// One instance with raw helpers. progress collects what the imports saw;
// onTotal and onOne, when given, run inside the imports.
export function instance({ onTotal, onOne } = {}) {
  const progress = { totals: [], ones: 0 };
  let x;
  const imports = {
    jeq: {
      parsing_total: (n) => {
        progress.totals.push(n >>> 0);
        onTotal?.(x, n);
      },
      parsed_one: () => {
        progress.ones += 1;
        onOne?.(x);
      },
    },
  };
  x = new WebAssembly.Instance(compiled, imports).exports;
  const raw = {
    x,
    progress,
    memory: () => new Uint8Array(x.memory.buffer),
    putBytes(data) {
      const p = x.jeq_alloc(data.length) >>> 0;
      if (data.length) raw.memory().set(data, p);
      return [p, data.length];
    },
    put: (text) => raw.putBytes(encoder.encode(text)),
    // The reply at p as bytes; the block is freed.
    takeBytes(p) {
      p >>>= 0;
      const n = new DataView(x.memory.buffer).getUint32(p, true);
      const out = raw.memory().slice(p + 4, p + 4 + n);
      x.jeq_free(p, n + 4);
      return out;
    },
    take: (p) => decoder.decode(raw.takeBytes(p)),
    // Calls an export with texts put and freed around it.
    call(name, ...texts) {
      const blocks = texts.map((t) => (typeof t === "string" ? raw.put(t) : raw.putBytes(t)));
      try {
        return x[name](...blocks.flat());
      } finally {
        for (const [p, n] of blocks) x.jeq_free(p, n);
      }
    },
    reply: (name, ...texts) => raw.take(raw.call(name, ...texts)),
    json: (name, ...texts) => JSON.parse(raw.reply(name, ...texts)),
    reset(repo, files) {
      raw.call("jeq_reset", repo);
      for (const [p, text] of Object.entries(files)) raw.call("jeq_add_file", p, text);
    },
  };
  return raw;
}

// path → text of every file below dir, paths relative with "/".
export function readTree(dir) {
  const files = {};
  const walk = (at) => {
    for (const name of readdirSync(at).sort()) {
      const full = path.join(at, name);
      if (statSync(full).isDirectory()) walk(full);
      else files[path.relative(dir, full).split(path.sep).join("/")] = readFileSync(full, "utf8");
    }
  };
  walk(dir);
  return files;
}

export const workspace = readTree(path.join(sourceDir, "tests/fixtures/wasm_workspace"));

export const isManifest = (p) => p.endsWith("Cargo.toml") || p.endsWith("Cargo.lock");

// WasmEngine from web/src, compiled with the page's own TypeScript.
export async function loadWasmEngine() {
  const require = createRequire(path.join(sourceDir, "web/package.json"));
  const ts = require("typescript");
  const source = readFileSync(path.join(sourceDir, "web/src/engine/WasmEngine.ts"), "utf8");
  const out = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  const dir = mkdtempSync(path.join(tmpdir(), "jeq-wasm-engine-"));
  const file = path.join(dir, "WasmEngine.mjs");
  writeFileSync(file, out.outputText);
  return import(pathToFileURL(file).href);
}
