// The report's analysis against a fake GitHub: one https server on loopback
// with a certificate made for the run plays both the REST API and the raw
// endpoint, chromium's resolver sends both hosts there, and a page server
// hands out the web build with the engine module. Nothing reaches another
// address than 127.0.0.1. Like GitHub's hosts it speaks HTTP/2 (and HTTP/1.1
// to a client that offers nothing else), so the browser multiplexes its
// downloads over one connection instead of six.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer as createHttp } from "node:http";
import { createSecureServer } from "node:http2";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { DIST, launch as launchChromium } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));

export const API_HOST = "api.github.com";
export const RAW_HOST = "raw.githubusercontent.com";

// git's blob hash, so a fake tree's shas look like GitHub's.
export const blobSha = (text) => createHash("sha1").update(`blob ${Buffer.byteLength(text)}\0`).update(text).digest("hex");

function certificate() {
  const dir = mkdtempSync(join(tmpdir(), "jeq-fake-github-"));
  try {
    execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
      "-subj", `/CN=${API_HOST}`, "-addext", `subjectAltName=DNS:${API_HOST},DNS:${RAW_HOST}`,
      "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem")], { stdio: "ignore" });
    return { key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The host a request is for: HTTP/2 names it in ":authority", HTTP/1.1 in "host".
const authority = (req) => (req.headers[":authority"] ?? req.headers.host ?? "").replace(/:\d+$/, "");

const CORS = { "access-control-allow-origin": "*", "access-control-expose-headers": "x-ratelimit-reset, content-length" };

// The fake. `commit` serves a tree and its files; `answer` sets the reply of
// one address of either host ({status, headers, body, delay in ms}); `log` holds every
// request as {version (of HTTP), host, method, path, accept} with the path
// percent-decoded.
export async function fakeGithub() {
  const trees = new Map();
  const files = new Map();
  const answers = new Map();
  const log = [];
  const server = createSecureServer({ ...certificate(), allowHTTP1: true }, (req, res) => {
    const host = authority(req);
    const url = new URL(req.url, `https://${host}`);
    const path = url.pathname.split("/").map(decodeURIComponent).join("/");
    log.push({ version: req.httpVersion, host, method: req.method, path: `${path}${url.search}`, accept: req.headers.accept ?? null });
    const reply = (status, body, headers = {}) => {
      res.writeHead(status, { ...CORS, ...headers });
      res.end(body);
    };
    if (req.method === "OPTIONS") return reply(204, "", { "access-control-allow-headers": "accept", "access-control-allow-methods": "GET" });
    const set = answers.get(`${host}${path}${url.search}`) ?? answers.get(`${host}${path}`);
    if (set) return setTimeout(() => reply(set.status ?? 200, set.body ?? "", set.headers), set.delay ?? 0);
    if (host === API_HOST && trees.has(`${path}${url.search}`)) return reply(200, trees.get(`${path}${url.search}`), { "content-type": "application/json" });
    if (host === RAW_HOST && files.has(path)) return reply(200, files.get(path), { "content-type": "text/plain; charset=utf-8" });
    reply(404, "404: Not Found");
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return {
    port: server.address().port,
    log,
    // tree: path → text; every file gets its blob hash, the tree a hash of its own.
    commit(repo, sha, tree, { truncated = false, extra = [] } = {}) {
      const entries = Object.entries(tree).map(([path, text]) => ({ path, mode: "100644", type: "blob", sha: blobSha(text), size: Buffer.byteLength(text) }));
      const dirs = [...new Set(Object.keys(tree).flatMap((p) => p.split("/").slice(0, -1).map((_, i, parts) => parts.slice(0, i + 1).join("/"))))];
      const listing = [...dirs.map((path) => ({ path, mode: "040000", type: "tree", sha: blobSha(path) })), ...entries, ...extra];
      const treeSha = createHash("sha1").update(`tree ${sha}`).digest("hex");
      trees.set(`/repos/${repo}/git/trees/${sha}?recursive=1`, JSON.stringify({ sha: treeSha, url: "", tree: listing, truncated }));
      for (const [path, text] of Object.entries(tree)) files.set(`/${repo}/${sha}/${path}`, text);
      return { treeSha, entries };
    },
    answer(host, path, reply) {
      answers.set(`${host}${path}`, reply);
    },
    requests: (host) => log.filter((r) => r.host === host),
    close: () => server.close(),
  };
}

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".wasm": "application/wasm" };

// What the report's site would send its scripts with.
const POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; " +
  `connect-src 'self' https://${API_HOST} https://${RAW_HOST}; object-src 'none'; base-uri 'none'`;

// The page origin: the web build (with "/jeq.wasm"), a blank page to run the
// analysis from, and the GitHub proxy under "/gh/" when `site.proxy` is set
// ({status, body} for every tree request; null: no proxy).
export async function site() {
  const state = { proxy: null, log: [] };
  const server = createHttp((req, res) => {
    const url = new URL(req.url, "http://localhost");
    state.log.push({ method: req.method, path: url.pathname });
    const send = (status, type, body) => {
      res.writeHead(status, { "content-type": type, "content-security-policy": POLICY });
      res.end(body);
    };
    if (url.pathname.startsWith("/gh/")) {
      if (state.proxy === null) return send(404, "text/plain", "no proxy");
      if (req.method === "OPTIONS") return send(204, "text/plain", "");
      return send(state.proxy.status, "application/json", state.proxy.body);
    }
    if (url.pathname === "/blank.html") return send(200, TYPES[".html"], "<!doctype html><title>analysis</title>");
    const file = normalize(join(DIST, url.pathname));
    if (!file.startsWith(DIST) || !existsSync(file) || !statSync(file).isFile()) return send(404, "text/plain", "not found");
    send(200, TYPES[extname(file)] ?? "application/octet-stream", readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  state.url = `http://127.0.0.1:${server.address().port}`;
  state.close = () => server.close();
  return state;
}

// Chromium with both GitHub hosts sent to the fake, every other name left
// unresolved, and the fake's own certificate taken.
export function launch(github) {
  return launchChromium([
    `--host-resolver-rules=MAP ${API_HOST} 127.0.0.1:${github.port}, MAP ${RAW_HOST} 127.0.0.1:${github.port}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
    "--ignore-certificate-errors",
  ]);
}

// A fresh context (empty Cache Storage) on the blank page.
export async function blank(browser, origin) {
  const context = await browser.newContext({ serviceWorkers: "block" });
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.goto(`${origin}/blank.html`);
  return page;
}

// Runs in the page, as the report does: starts the coordinator, relays the
// reader ports it wants, and collects every message until "done" or "error".
// `ports` caps how many readers the page starts; `tamper` lists replies to
// change on the way, {reader, type, key, text}: that reply's key becomes the
// text (as a buffer where it was one). The page sits between the
// coordinator and each reader and notes what passes as `taps`: {reader, way
// ("order" or "reply"), type, and the small fields}. With `direct` the page
// stands aside as the report page does: each reader gets its channel's other
// end, so orders and replies pass without the page's thread and without
// copies, and nothing is tapped or tampered with. Answers {messages,
// readers: the names of the readers started, taps}.
export function analyse(page, request, { ports = null, tamper = [], direct = false } = {}) {
  return page.evaluate(
    ({ request, ports, tamper, direct }) =>
      new Promise((answer) => {
        const messages = [];
        const readers = [];
        const taps = [];
        const note = (reader, way, data) => {
          const tap = { reader, way, type: data?.type };
          for (const [key, value] of Object.entries(data ?? {})) {
            if (key === "type") continue;
            if (value instanceof ArrayBuffer) tap[key] = value.byteLength;
            else if (key === "files") tap.files = value.map((f) => f.path);
            else if (key === "manifests") tap.manifests = value.length;
            else if (typeof value !== "string" || value.length < 200) tap[key] = value;
          }
          taps.push(tap);
        };
        const buffers = (data) => ["shared", "bytes"].map((k) => data?.[k]).filter((b) => b instanceof ArrayBuffer);
        const coordinator = new Worker("/jeq-analysis.js", { name: "jeq-analysis" });
        const end = () => {
          for (const r of readers) r.worker.terminate();
          coordinator.terminate();
          answer({ messages, readers: readers.map((r) => r.name), taps });
        };
        coordinator.onerror = (e) => {
          messages.push({ type: "worker-error", message: e.message });
          end();
        };
        coordinator.onmessage = ({ data }) => {
          messages.push(data);
          if (data.type === "want") {
            const given = [];
            const count = ports === null ? data.readers : Math.min(ports, data.readers);
            for (let i = 0; i < count; i += 1) {
              const name = `jeq-reader-${i}`;
              const worker = new Worker("/jeq-reader.js", { name });
              readers.push({ name, worker });
              if (direct) {
                const channel = new MessageChannel();
                worker.postMessage({ port: channel.port2 }, [channel.port2]);
                given.push(channel.port1);
                continue;
              }
              const toCoordinator = new MessageChannel();
              const toReader = new MessageChannel();
              worker.postMessage({ port: toReader.port2 }, [toReader.port2]);
              toCoordinator.port2.onmessage = ({ data }) => {
                note(i, "order", data);
                toReader.port1.postMessage(data, buffers(data));
              };
              toReader.port1.onmessage = ({ data }) => {
                note(i, "reply", data);
                for (const t of tamper.filter((t) => t.reader === i && t.type === data?.type))
                  data[t.key] = data[t.key] instanceof ArrayBuffer ? new TextEncoder().encode(t.text).buffer : t.text;
                toCoordinator.port2.postMessage(data, buffers(data));
              };
              given.push(toCoordinator.port1);
            }
            coordinator.postMessage({ type: "readers", ports: given }, given);
          } else if (data.type === "done" || data.type === "error") end();
        };
        coordinator.postMessage(request);
      }),
    { request, ports, tamper, direct },
  );
}

// Runs in the page: one reader worker driven through its port. `script` is a
// list of orders and waits: {send: order} posts it, {until: type} waits for
// that reply (or an error). Answers every reply the reader posted.
export function driveReader(page, script) {
  return page.evaluate(
    (script) =>
      new Promise((answer) => {
        const replies = [];
        const worker = new Worker("/jeq-reader.js", { name: "jeq-reader-0" });
        const channel = new MessageChannel();
        let seen = 0;
        let wake = () => {};
        channel.port1.onmessage = ({ data }) => {
          const reply = { ...data };
          for (const key of ["shared", "bytes"]) if (data[key] instanceof ArrayBuffer) reply[key] = new TextDecoder().decode(data[key]);
          replies.push(reply);
          wake();
        };
        // Waits for the next reply of that type, or an error, after those seen.
        const until = (type) =>
          new Promise((done) => {
            wake = () => {
              const i = replies.findIndex((r, j) => j >= seen && (r.type === type || r.type === "error"));
              if (i < 0) return;
              seen = i + 1;
              wake = () => {};
              done();
            };
            wake();
          });
        worker.postMessage({ port: channel.port2 }, [channel.port2]);
        const run = async () => {
          for (const step of script) {
            if (step.send) {
              const order = { ...step.send };
              if (typeof order.shared === "string") order.shared = new TextEncoder().encode(order.shared).buffer;
              channel.port1.postMessage(order);
            } else await until(step.until);
          }
          worker.terminate();
          answer(replies);
        };
        run();
      }),
    script,
  );
}

export const stages = (messages) => messages.filter((m) => m.type === "stage");
export const final = (messages) => messages.at(-1);

// A crate of `modules` generated modules beside its lib.rs, under `dir`:
// `modules` + 1 sources and a manifest.
export function crate(name, modules, { dir = "", lines = 3, deps = "" } = {}) {
  const tree = {
    [`${dir}Cargo.toml`]: `[package]\nname = "${name}"\nversion = "0.1.0"\nedition = "2021"\n${deps ? `\n[dependencies]\n${deps}` : ""}`,
    [`${dir}src/lib.rs`]: Array.from({ length: modules }, (_, i) => `pub mod m${i};\n`).join(""),
  };
  for (let i = 0; i < modules; i += 1) {
    const body = Array.from({ length: lines }, (_, j) => `    let v${j} = std::env::var("JEQ_GEN_${(i + j) % 7}").unwrap_or_default();\n`).join("");
    tree[`${dir}src/m${i}.rs`] =
      `use std::process::Command;\n\npub fn run${i}(x: u32) -> Result<u32, String> {\n${body}` +
      `    if x > ${i} { return Err(format!("too big {}", v0)); }\n` +
      `    let _ = Command::new("git").arg("status").output();\n` +
      `    Ok(x + helper${i}())\n}\n\nfn helper${i}() -> u32 {\n    unsafe { std::ptr::read(&${i}u32) }\n}\n`;
  }
  return tree;
}

// Two crates whose facts cross files and crates: a spawn target from a
// constant and from a function of another crate, environment reads through
// another crate's helper. Readers only get these right from merged summaries.
export function workspace(modules) {
  const tree = {
    "Cargo.toml": `[workspace]\nmembers = ["core", "app"]\n`,
    "core/Cargo.toml": `[package]\nname = "core"\nversion = "0.1.0"\nedition = "2021"\n`,
    "core/src/lib.rs": "pub mod env;\npub mod names;\n",
    "core/src/env.rs": 'pub fn home() -> String {\n    std::env::var("JEQ_HOME").unwrap_or_default()\n}\n\npub fn shell() -> String {\n    std::env::var("SHELL").unwrap_or_default()\n}\n',
    "core/src/names.rs": 'pub const TOOL: &str = "git";\n\npub fn tool() -> &\'static str {\n    "cargo"\n}\n',
    ...crate("app", modules, { dir: "app/", deps: 'core = { path = "../core" }\n' }),
  };
  tree["app/src/lib.rs"] += "pub mod go;\n";
  tree["app/src/go.rs"] =
    "use core::names::TOOL;\n\npub fn go() -> Result<(), String> {\n    let _ = std::process::Command::new(TOOL).output();\n" +
    "    let _ = std::process::Command::new(core::names::tool()).spawn();\n    let _ = std::process::Command::new(core::env::shell()).spawn();\n" +
    '    let home = core::env::home();\n    if home.is_empty() { return Err("no home".to_string()); }\n    Ok(())\n}\n';
  return tree;
}

// A Rust workspace of shared/corpus beside the checkout (or a folder above
// it), as a tree of path → text; null when there is none.
export function corpus(name) {
  let root = null;
  for (let dir = resolve(here, "..", ".."); dirname(dir) !== dir; dir = dirname(dir)) {
    if (existsSync(join(dir, "shared", "corpus", name))) {
      root = join(dir, "shared", "corpus", name);
      break;
    }
  }
  if (root === null) return null;
  const tree = {};
  const walk = (dir) => {
    for (const entry of readdirSync(dir)) {
      if (entry === ".git" || entry === "target") continue;
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) walk(path);
      else if (/(\.rs|^Cargo\.toml|^Cargo\.lock)$/.test(entry)) tree[relative(root, path)] = readFileSync(path, "utf8");
    }
  };
  walk(root);
  return tree;
}

// A suite's fake GitHub, page origin and browser. `run` serves a tree under a
// fresh commit and analyses it in a fresh context (or in `page`), closing
// the context it made.
export function analysisRig() {
  const rig = {};
  let commits = 0;
  rig.start = async () => {
    if (!existsSync(join(DIST, "jeq.wasm"))) throw new Error(`${DIST} has no jeq.wasm: build the wasm engine first, then the page`);
    rig.github = await fakeGithub();
    rig.site = await site();
    rig.browser = await launch(rig.github);
  };
  rig.stop = async () => {
    await rig.browser?.close();
    rig.github?.close();
    rig.site?.close();
  };
  // A fresh commit hash, so that no test meets another's cached dataset.
  rig.nextSha = () => (++commits).toString(16).padStart(8, "0").repeat(5);
  rig.request = (repo, sha, more = {}) => ({ repo, sha, wasm: `${rig.site.url}/jeq.wasm`, ...more });
  rig.run = async (repo, tree, { readers, ports = null, tamper = [], direct = false, page = null } = {}) => {
    const sha = rig.nextSha();
    rig.github.commit(repo, sha, tree);
    const p = page ?? (await blank(rig.browser, rig.site.url));
    try {
      return { ...(await analyse(p, rig.request(repo, sha, readers === undefined ? {} : { readers }), { ports, tamper, direct })), sha };
    } finally {
      if (page === null) await p.context().close();
    }
  };
  return rig;
}
