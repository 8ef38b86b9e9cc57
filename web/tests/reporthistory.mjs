// A stored history for the score level's suites: GitHub's commits and
// releases, the store's timeline and the datasets of chosen commits.
import { shot } from "./harness.mjs";
import { dataset, ghCommit, repository } from "./reportrig.mjs";

// `commits` newest first: [seed, {subject, date, author, scores, delta}];
// a commit's sha is its seed repeated, its short the first 8 characters.
export function history(r, repo, commits, { releases = [], files = {}, datasets = {}, meta = {} } = {}) {
  const full = (seed) => seed.repeat(40).slice(0, 40);
  const gh = repository(repo, { count: 0 });
  Object.assign(gh.meta, meta);
  gh.commits = commits.map(([seed, c]) => ghCommit(full(seed), c.subject ?? `change ${seed}`, c.date, c.author ?? "Ann"));
  gh.releases = releases.map(([tag, seed]) => ({ tag_name: tag, name: tag, target_commitish: full(seed), published_at: "2026-03-01T00:00:00Z" }));
  gh.files = Object.fromEntries(Object.entries(files).map(([seed, list]) => [full(seed), list]));
  r.w.repos[repo] = gh;
  const stored = commits.map(([seed, c]) => ({
    sha: full(seed),
    short: full(seed).slice(0, 8),
    subject: c.subject ?? `change ${seed}`,
    author: c.author ?? "Ann",
    date: c.date,
    lines: 0,
    scores: c.scores ?? {},
    delta: c.delta ?? {},
  }));
  r.w.store[`/store/${repo}/index.json`] = { repo, branch: "main", remote: "", commits_url: "", generated: "", commits: [...stored].reverse() };
  for (const [seed, doc] of Object.entries(datasets)) r.w.store[`/store/${repo}/${full(seed).slice(0, 8)}.json`] = doc;
  return { full, short: (seed) => full(seed).slice(0, 8) };
}

// A dataset whose score report carries `rules` with their settings.
export function scored(repo, { rules = [], settings = {}, scores = { security: 95, quality: 70, legibility: 40 }, packages = 2, analysis } = {}) {
  const d = dataset(repo, { packages, scores });
  d.score = { config: { rules: settings }, lines: 0, rules, scores };
  if (analysis) d.analysis = analysis;
  return d;
}

export const rule = (id, more = {}) => ({
  rule: id,
  category: "quality",
  language: "rust",
  describes: `What ${id} looks for.`,
  remedy: `How to fix ${id}.`,
  value: 3.5,
  weight: 10,
  deducted: 2,
  capped: false,
  total_findings: 1,
  findings: [{ what: `${id} found`, file: "src/lib.rs", line: 2 }],
  ...more,
});

export const setting = (source, more = {}) => ({ category: "quality", describes: "", enabled: true, free: 1, full: 10, language: "rust", params: {}, remedy: "", source, weight: 10, ...more });

// A file of `n` numbered lines.
export const numbered = (n, line = (i) => `let v${i} = ${i};`) => Array.from({ length: n }, (_, i) => line(i + 1)).join("\n");

// One state at every width, in both schemes, with and without motion;
// `element` is scrolled into view first when given.
export async function everyWay(page, name, element = null) {
  for (const scheme of ["light", "dark"])
    for (const motion of ["reduce", "no-preference"]) {
      await page.emulateMedia({ colorScheme: scheme, reducedMotion: motion });
      for (const width of [800, 1280, 1600]) {
        await page.setViewportSize({ width, height: 900 });
        if (element) await element.scrollIntoViewIfNeeded();
        await shot(page, `report-${name}-${width}-${scheme}-${motion === "reduce" ? "still" : "moving"}`);
      }
    }
  await page.emulateMedia({ colorScheme: "light", reducedMotion: "reduce" });
  await page.setViewportSize({ width: 1280, height: 900 });
}
