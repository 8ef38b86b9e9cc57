// Small answers of scan_tree and score_tree for the suites.
export function tree(entries, { root = "/home/u/src/tool", head = "3f2a9c1e", branch = "main", id = "tree:00000000000000aa", ms = 7 } = {}) {
  const list = entries.map((e) => (typeof e === "string" ? { path: e, change: "same" } : e));
  const n = (c) => list.filter((e) => e.change === c).length;
  return {
    root,
    id,
    head,
    branch,
    entries: list.map((e) => ({ path: e.path, blob: e.change === "deleted" ? null : "0".repeat(40), change: e.change, bytes: 10 })),
    added: n("added"),
    modified: n("modified"),
    deleted: n("deleted"),
    clean: head !== null && n("added") + n("modified") + n("deleted") === 0,
    ms,
  };
}

export function rule(id, { category = "quality", deducted = 5, capped = false, findings = [], total = findings.length } = {}) {
  return {
    rule: id,
    category,
    describes: `${id} describes`,
    remedy: `${id} remedy`,
    weight: 10,
    deducted,
    capped,
    total_findings: total,
    findings: findings.map(([file, line, what = `${id} at ${file}`]) => ({ what, file, line })),
  };
}

export function score({ scores = { security: 95, containment: 80, quality: 60, modularity: 45, legibility: 100 }, rules = [], scan = { files: 12, lines: 3400, ms: 40, jeq: "0.1.22" }, ms = 420, cached = false, rulesFile = null, id = "tree:00000000000000aa" } = {}) {
  const report = { rules };
  // null leaves the member out.
  if (scores !== null) report.scores = scores;
  if (scan !== null) report.scan = scan;
  return { id, report, ms, cached, rules: rulesFile };
}
