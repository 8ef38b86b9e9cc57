// The crate graph's nodes and edges from a dataset's packages, and what is
// new against an earlier commit's packages.
import type { DatasetPackage } from "../dataset";

export interface GraphNode {
  id: string;
  label: string;
  kind: string;
  weight: number;
  meta: string;
}

export interface GraphEdge {
  id: string;
  from: string;
  to: string;
}

type Crate = Pick<DatasetPackage, "id" | "name" | "files" | "lines" | "ext" | "bins" | "deps">;

const count = (n: number) => n.toLocaleString();

export function crateNodes(packages: Crate[]): GraphNode[] {
  const largest = Math.max(1, ...packages.map((p) => p.lines));
  return packages.map((p) => {
    let meta = `${count(p.files)} files · ${count(p.lines)} lines`;
    if (p.ext > 0) meta += ` · ${p.ext} external ${p.ext === 1 ? "dependency" : "dependencies"}`;
    if (p.bins.length > 0) meta += `\nbinaries: ${p.bins.join(", ")}`;
    return { id: p.id, label: p.name, kind: "crate", weight: p.lines / largest, meta };
  });
}

// Each dependency on another package of the repository, by name (the last
// package wins when names repeat); outside crates and the package itself
// give nothing.
function dependencies(packages: Crate[]): [Crate, Crate][] {
  const byName = new Map(packages.map((p) => [p.name, p]));
  const pairs: [Crate, Crate][] = [];
  for (const p of packages) {
    for (const name of p.deps) {
      const q = byName.get(name);
      if (q && q !== p) pairs.push([p, q]);
    }
  }
  return pairs;
}

export function crateEdges(packages: Crate[]): GraphEdge[] {
  return dependencies(packages).map(([p, q]) => ({ id: `${p.id}→${q.id}`, from: p.id, to: q.id }));
}

// The ids of the nodes and edges that the earlier packages lack, by name.
export function freshIds(packages: Crate[], earlier: Crate[]): Set<string> {
  const names = new Set(earlier.map((p) => p.name));
  const pairs = new Set(dependencies(earlier).map(([p, q]) => `${p.name}→${q.name}`));
  const fresh = new Set<string>();
  for (const p of packages) if (!names.has(p.name)) fresh.add(p.id);
  for (const [p, q] of dependencies(packages)) if (!pairs.has(`${p.name}→${q.name}`)) fresh.add(`${p.id}→${q.id}`);
  return fresh;
}

export interface Legend {
  newNodes: string | null;
  newEdges: string | null;
  totals: string;
}

// Counted over the inputs, so a repeated edge and one whose ends are missing count too.
export function legend(nodes: GraphNode[], edges: GraphEdge[], fresh: Set<string> | null, since: string | null): Legend {
  const totals = `${count(nodes.length)} nodes · ${count(edges.length)} edges`;
  if (since === null) return { newNodes: null, newEdges: null, totals };
  const n = nodes.filter((x) => fresh?.has(x.id)).length;
  const e = edges.filter((x) => fresh?.has(x.id)).length;
  return { newNodes: `${count(n)} ${n === 1 ? "node" : "nodes"}`, newEdges: `${count(e)} ${e === 1 ? "edge" : "edges"}`, totals };
}
