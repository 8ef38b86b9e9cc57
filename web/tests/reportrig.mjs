// The report's world on loopback: one Node server answers as the page's
// origin (built assets, the report page for every route path, the catalog,
// "/_probe", the optional "/gh/" proxy, the dataset store) and, over https
// with a certificate made here, as GitHub's API, raw-content endpoint and
// website. Chromium resolves GitHub's hosts to it and no other host at all.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createTlsServer } from "node:https";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { DIST, launch } from "./harness.mjs";

export const SAMPLE = "rust-lang/cfg-if";
const HOSTS = ["api.github.com", "raw.githubusercontent.com", "github.com", "avatars.githubusercontent.com"];
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".json": "application/json", ".wasm": "application/wasm", ".png": "image/png" };
// A 1x1 PNG for avatars.
const PNG = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360f8cf000000030101007a5d1bfe0000000049454e44ae426082", "hex");

function certificate() {
  const dir = mkdtempSync(join(tmpdir(), "jeq-tls-"));
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"), "-days", "2", "-subj", "/CN=jeq-test", "-addext", `subjectAltName=${HOSTS.map((h) => `DNS:${h}`).join(",")}`], { stdio: "ignore" });
  return { key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) };
}

// A GitHub commit object.
export const ghCommit = (sha, subject, date, author = "Ann") => ({ sha, commit: { message: `${subject}\n\nbody`, author: { name: author, date } } });
export const sha40 = (seed) => (seed.repeat(40)).slice(0, 40);

// The empty world: a catalog of `catalog`, GitHub knows `repos`.
function world() {
  return {
    catalog: { brand: { name: "jeq", href: "/" }, default: SAMPLE, entries: [{ repo: SAMPLE }], store: null },
    proxy: null,
    store: {},
    repos: {},
    failures: [],
    holds: [],
    scripts: {},
  };
}

export { settled, until } from "./harness.mjs";

export async function startRig() {
  const r = { log: [], w: world() };
  const report = () => readFileSync(join(DIST, ...SAMPLE.split("/"), "index.html"));
  const send = (res, status, body, headers = {}) => {
    res.writeHead(status, headers);
    res.end(body);
  };
  const json = (res, value, headers = {}) => send(res, 200, JSON.stringify(value), { "content-type": "application/json; charset=utf-8", ...headers });

  // A request waits for the holds that stood when it came.
  async function gate(host, path) {
    await Promise.all(r.w.holds.filter((h) => h.host === host && h.pattern.test(path)).map((h) => h.released));
  }
  function failure(host, path) {
    return r.w.failures.find((f) => f.host === host && f.pattern.test(path));
  }

  async function origin(req, res, url) {
    const path = url.pathname;
    if (req.method === "OPTIONS" && path === "/gh/") return send(res, r.w.proxy ? 204 : 405, "");
    if (path.startsWith("/gh/")) {
      const answer = r.w.proxy?.[path];
      if (answer === undefined) return send(res, 404, JSON.stringify({ error: `proxy has no ${path}` }), { "content-type": "application/json" });
      return answer.status ? send(res, answer.status, JSON.stringify(answer.body ?? {}), { "content-type": "application/json" }) : json(res, answer);
    }
    if (path === "/_probe") return send(res, 204, "");
    if (path === "/data/index.json") {
      const c = r.w.catalog;
      if (c === null) return send(res, 404, "");
      if (c.raw !== undefined) return send(res, 200, c.raw, { "content-type": c.type ?? "application/json" });
      return json(res, c);
    }
    if (path in r.w.scripts) return send(res, 200, r.w.scripts[path], { "content-type": "text/javascript" });
    if (path in r.w.store) {
      const s = r.w.store[path];
      return s.status ? send(res, s.status, s.body ?? "", { "content-type": s.type ?? "text/html" }) : json(res, s);
    }
    const file = normalize(join(DIST, path === "/" ? "index.html" : path));
    if (file.startsWith(DIST) && existsSync(file) && statSync(file).isFile()) {
      return send(res, 200, readFileSync(file), { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    }
    return send(res, 200, report(), { "content-type": TYPES[".html"] });
  }

  function api(req, res, url) {
    const cors = { "access-control-allow-origin": "*", "access-control-expose-headers": "x-ratelimit-reset" };
    if (req.method === "OPTIONS") return send(res, 204, "", { ...cors, "access-control-allow-headers": "accept" });
    const m = url.pathname.match(/^\/repos\/([^/]+\/[^/]+)(\/.*)?$/);
    const repo = m && r.w.repos[decodeURIComponent(m[1])];
    if (!repo) return send(res, 404, JSON.stringify({ message: "Not Found" }), { ...cors, "content-type": "application/json" });
    const rest = m[2] ?? "";
    const n = Number(url.searchParams.get("per_page") ?? 30);
    const tree = rest.match(/^\/git\/trees\/([^/]+)$/);
    let body;
    if (rest === "") body = repo.meta;
    else if (rest === "/commits") body = repo.commits.slice(0, n);
    else if (rest === "/releases") body = (repo.releases ?? []).slice(0, n);
    else if (rest === "/tags") body = (repo.tags ?? []).slice(0, n);
    else if (tree && repo.trees?.[tree[1]]) body = repo.trees[tree[1]];
    if (body === undefined) return send(res, 404, JSON.stringify({ message: "Not Found" }), { ...cors, "content-type": "application/json" });
    return json(res, body, cors);
  }

  function raw(req, res, url) {
    const m = url.pathname.match(/^\/([^/]+\/[^/]+)\/([^/]+)\/(.+)$/);
    const files = m && r.w.repos[decodeURIComponent(m[1])]?.files?.[m[2]];
    const content = files?.[decodeURIComponent(m[3])];
    if (content === undefined) return send(res, 404, "404: Not Found", { "access-control-allow-origin": "*" });
    return send(res, 200, content, { "content-type": "text/plain; charset=utf-8", "access-control-allow-origin": "*" });
  }

  const handle = (tls) => async (req, res) => {
    const host = tls ? (req.headers.host ?? "").replace(/:\d+$/, "") : "origin";
    const url = new URL(req.url, "http://x");
    const path = url.pathname + url.search;
    r.log.push({ t: Date.now(), host, method: req.method, path, accept: req.headers.accept ?? null, cookie: req.headers.cookie ?? null, authorization: req.headers.authorization ?? null });
    await gate(host, path);
    const f = failure(host, path);
    if (f) {
      const cors = host === "origin" ? {} : { "access-control-allow-origin": "*", "access-control-expose-headers": "x-ratelimit-reset" };
      return send(res, f.status, f.body ?? "", { ...cors, ...(f.headers ?? {}) });
    }
    if (!tls) return origin(req, res, url);
    if (host === "api.github.com") return api(req, res, url);
    if (host === "raw.githubusercontent.com") return raw(req, res, url);
    return send(res, 200, PNG, { "content-type": "image/png", "access-control-allow-origin": "*" });
  };

  const plain = createServer(handle(false));
  const secure = createTlsServer(certificate(), handle(true));
  await new Promise((done) => plain.listen(0, "127.0.0.1", done));
  await new Promise((done) => secure.listen(0, "127.0.0.1", done));
  r.url = `http://127.0.0.1:${plain.address().port}`;
  const tlsPort = secure.address().port;
  r.browser = await launch([
    "--ignore-certificate-errors",
    `--host-resolver-rules=${HOSTS.map((h) => `MAP ${h} 127.0.0.1:${tlsPort}`).join(", ")}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
  ]);

  // Contexts r.open made. A reset closes them first, so that no page of an
  // earlier test runs beside the next or writes to its log; with none open
  // it is done at once.
  const made = [];
  const fresh = (change) => {
    for (const h of r.w.holds) h.release();
    r.w = { ...world(), ...change };
    r.log.length = 0;
  };
  // A fresh world and log for the next test.
  r.reset = (change = {}) => {
    if (made.length === 0) return fresh(change);
    return Promise.all(made.splice(0).map((ctx) => ctx.close())).then(() => fresh(change));
  };
  // Answers for (host, path pattern) wait until the returned function runs.
  r.hold = (host, pattern) => {
    let release;
    const released = new Promise((done) => (release = done));
    const h = { host, pattern, released, release };
    r.w.holds.push(h);
    return () => {
      r.w.holds = r.w.holds.filter((x) => x !== h);
      release();
    };
  };
  r.fail = (host, pattern, status, headers = {}, body = "") => r.w.failures.push({ host, pattern, status, headers, body });
  r.requests = (host, pattern = /./) => r.log.filter((e) => e.host === host && pattern.test(e.path));
  // `now` (ms) holds the page's Date.now there while its timers run on.
  r.open = async (path, { viewport = { width: 1280, height: 900 }, reducedMotion = "reduce", context = null, prepare = null, now = null } = {}) => {
    const ctx = context ?? (await r.browser.newContext({ viewport, reducedMotion, serviceWorkers: "block", ignoreHTTPSErrors: true }));
    if (context === null) made.push(ctx);
    if (now !== null) await ctx.clock.setFixedTime(now);
    const page = await ctx.newPage();
    // A loaded machine can take longer than Playwright's 30 s to draw the
    // first page of a suite; the suite's own limit still bounds a hang.
    page.setDefaultTimeout(120_000);
    page.errors = [];
    page.on("pageerror", (e) => page.errors.push(String(e)));
    prepare?.(page);
    await page.goto(`${r.url}${path}`);
    return page;
  };
  r.stop = async () => {
    await r.browser?.close();
    plain.close();
    secure.close();
  };
  return r;
}

// A repository GitHub knows: metadata, `count` commits (newest first) and
// releases; `files` per commit sha for the raw endpoint and its tree.
export function repository(repo, { count = 3, releases = [], tags = [], files = {}, description = "A small crate." } = {}) {
  const commits = Array.from({ length: count }, (_, i) => ghCommit(sha40((i + 1).toString(16).padStart(2, "a")), `change ${count - i}`, `2026-0${1 + (i % 9)}-1${i % 10}T10:00:00Z`));
  const trees = {};
  for (const [sha, list] of Object.entries(files)) {
    trees[sha] = { sha, truncated: false, tree: Object.entries(list).map(([path, text]) => ({ path, type: "blob", sha: createHash("sha1").update(text).digest("hex") })) };
  }
  return {
    meta: {
      description,
      stargazers_count: 12,
      language: "Rust",
      homepage: null,
      created_at: "2020-01-01T00:00:00Z",
      pushed_at: "2026-01-01T00:00:00Z",
      default_branch: "main",
      license: { spdx_id: "MIT" },
      owner: { login: repo.split("/")[0], avatar_url: "https://avatars.githubusercontent.com/u/1" },
      topics: [],
    },
    commits,
    releases,
    tags,
    trees,
    files,
  };
}

// A Dataset of `packages` crates, as the engine writes one.
export function dataset(repo, { packages = 2, scores = { security: 95, quality: 70 } } = {}) {
  const pk = Array.from({ length: packages }, (_, i) => ({ bins: [], deps: i > 0 ? [`c${i - 1}`] : [], eff: {}, ext: 0, files: 1, id: `pkg:c${i}`, lines: 100 * (i + 1), name: `c${i}` }));
  return {
    analysis: { fetch: null, jeq: "0.1.22", ms: null },
    branch: "",
    commits_url: null,
    effects: [],
    files: pk.map((p, i) => ({ eff: {}, id: `file:c${i}/src/lib.rs`, lines: p.lines, n: 1, path: `c${i}/src/lib.rs`, pkg: p.id })),
    functions: [],
    history: [],
    packages: pk,
    remote: null,
    repo,
    score: { lines: 0, rules: [], scores },
    totals: { edges: 0, functions: 0, lines: pk.reduce((s, p) => s + p.lines, 0), nodes: 0, notable: 0, types: 0 },
    types: [],
  };
}
