// The scanned entries as folders and files, and the rows they show as.
import type { Entry, EntryChange } from "../records";

export interface Node {
  name: string;
  path: string;
  children: Map<string, Node>;
  rolls: EntryChange;
  found: number;
  entry: Entry | null;
  sorted?: Node[];
}

const STRENGTH: Record<EntryChange, number> = { same: 0, deleted: 1, added: 2, modified: 3 };

function node(name: string, path: string): Node {
  return { name, path, children: new Map(), rolls: "same", found: 0, entry: null };
}

export function shownEntries(entries: Entry[], onlyChanged: boolean): Entry[] {
  return onlyChanged ? entries.filter((e) => e.change !== "same") : entries;
}

export function buildTree(entries: Entry[], findings: ReadonlyMap<string, number>): Node {
  const root = node("", "");
  for (const entry of entries) {
    const found = findings.get(entry.path) ?? 0;
    const strength = STRENGTH[entry.change];
    const segments = entry.path.split("/");
    let at = root;
    for (let i = 0; ; i++) {
      if (strength > STRENGTH[at.rolls]) at.rolls = entry.change;
      at.found += found;
      if (i === segments.length) break;
      let next = at.children.get(segments[i]);
      if (!next) {
        next = node(segments[i], at.path ? `${at.path}/${segments[i]}` : segments[i]);
        at.children.set(segments[i], next);
      }
      at = next;
    }
    at.entry = entry;
  }
  return root;
}

export const isFolder = (n: Node) => n.children.size > 0;

const collator = new Intl.Collator();

// Folders first, then by name in the locale's order; kept on the node.
export function children(n: Node): Node[] {
  if (!n.sorted) {
    n.sorted = [...n.children.values()].sort(
      (a, b) => Number(isFolder(b)) - Number(isFolder(a)) || collator.compare(a.name, b.name),
    );
  }
  return n.sorted;
}

export interface Row {
  node: Node;
  depth: number;
  open: boolean;
}

export function rows(root: Node, isOpen: (folder: Node) => boolean): Row[] {
  const out: Row[] = [];
  const walk = (n: Node, depth: number) => {
    for (const child of children(n)) {
      const folder = isFolder(child);
      const open = folder && isOpen(child);
      out.push({ node: child, depth, open });
      if (open) walk(child, depth + 1);
    }
  };
  walk(root, 0);
  return out;
}

// The folders above a path, nearest the root first.
export function parents(path: string): string[] {
  const segments = path.split("/");
  return segments.slice(0, -1).map((_, i) => segments.slice(0, i + 1).join("/"));
}

export function foundText(n: number): string {
  return n > 999 ? "999+" : String(n);
}

export const CHANGE_MARKS: Record<Exclude<EntryChange, "same">, { glyph: string; tip: string }> = {
  added: { glyph: "A", tip: "added — not in the commit" },
  modified: { glyph: "M", tip: "modified — different bytes than the commit" },
  deleted: { glyph: "D", tip: "deleted — in the commit, not on disk" },
};
