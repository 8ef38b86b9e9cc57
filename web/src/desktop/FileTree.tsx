import { useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { lastSegment, plural } from "../format";
import type { Tree } from "../records";
import { FileIcon } from "./icons";
import { buildTree, CHANGE_MARKS, foundText, isFolder, parents, rows, shownEntries, type Row } from "./tree";

export const ROW_HEIGHT = 24;

interface Props {
  tree: Tree;
  picked: string | null;
  findings: ReadonlyMap<string, number>;
  onPick: (path: string) => void;
}

function Mark({ change }: { change: Row["node"]["rolls"] }) {
  if (change === "same") return null;
  const mark = CHANGE_MARKS[change];
  return (
    <span className={`change change-${change}`} title={mark.tip}>
      {mark.glyph}
    </span>
  );
}

function TreeRow({ row, picked, onToggle, onPick }: { row: Row; picked: boolean; onToggle: (path: string) => void; onPick: (path: string) => void }) {
  const { node, depth, open } = row;
  const folder = isFolder(node);
  const deleted = node.entry?.change === "deleted";
  const nameClass = `row-name${deleted ? " row-deleted" : ""}${node.found > 0 ? " row-found" : ""}`;
  return (
    <button
      type="button"
      className={`tree-row${folder ? " tree-folder" : " tree-file"}${picked ? " tree-picked" : ""}`}
      style={{ paddingLeft: `${8 + 13 * depth}px` }}
      data-path={node.path}
      aria-expanded={folder ? open : undefined}
      draggable={!folder}
      onDragStart={
        folder
          ? undefined
          : (e) => {
              e.dataTransfer.setData("application/jeq-file", node.path);
              e.dataTransfer.effectAllowed = "copy";
            }
      }
      onClick={() => (folder ? onToggle(node.path) : onPick(node.path))}
    >
      {folder ? <span className="caret">{open ? "▾" : "▸"}</span> : <FileIcon name={node.name} />}
      <span className={nameClass}>{node.name}</span>
      {node.found > 0 && (
        <span className={`row-count${folder ? " row-count-folder" : ""}`} title={`${node.found} ${plural(node.found, "finding", "findings")}`}>
          {foundText(node.found)}
        </span>
      )}
      <Mark change={folder ? node.rolls : (node.entry?.change ?? "same")} />
    </button>
  );
}

function Header({ tree, onlyChanged, onFlip }: { tree: Tree; onlyChanged: boolean; onFlip: () => void }) {
  const unchanged = tree.added === 0 && tree.modified === 0 && tree.deleted === 0;
  return (
    <div className="tree-head">
      <div className="tree-title">
        <span className="tree-root" title={tree.root}>
          {lastSegment(tree.root)}
        </span>
        {tree.branch && <span className="tree-branch">{tree.branch}</span>}
      </div>
      <div className="tree-meta">
        <span title="the identity of the working tree as it is right now">{tree.id}</span>
        {tree.head && (
          <>
            {" · at "}
            <span title="the commit it is compared against">{tree.head}</span>
          </>
        )}
        {` · ${tree.ms} ms`}
      </div>
      <div className="tree-summary">
        {unchanged ? (
          <span className="tree-clean">{tree.head ? "clean" : "no commit to compare against"}</span>
        ) : (
          <>
            {tree.added > 0 && <span className="sum-added">+{tree.added}</span>}
            {tree.modified > 0 && <span className="sum-modified">~{tree.modified}</span>}
            {tree.deleted > 0 && <span className="sum-deleted">−{tree.deleted}</span>}
          </>
        )}
        <button type="button" className="only-changed" disabled={unchanged} onClick={onFlip}>
          {onlyChanged ? "show all" : "only changed"}
        </button>
      </div>
    </div>
  );
}

export function FileTree({ tree, picked, findings, onPick }: Props) {
  const [onlyChanged, setOnlyChanged] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [seenPick, setSeenPick] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);

  // Every folder above a new pick opens.
  let open = expanded;
  if (picked !== seenPick) {
    setSeenPick(picked);
    if (picked) {
      const above = parents(picked).filter((p) => !expanded.has(p));
      if (above.length) {
        open = new Set([...expanded, ...above]);
        setExpanded(open);
      }
    }
  }

  const shown = useMemo(() => shownEntries(tree.entries, onlyChanged), [tree.entries, onlyChanged]);
  const root = useMemo(() => buildTree(shown, findings), [shown, findings]);
  const visible = useMemo(() => rows(root, onlyChanged ? () => true : (f) => open.has(f.path)), [root, onlyChanged, open]);

  // The virtualizer keeps its own state outside React's; nothing here is memoised around it.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtual = useVirtualizer({
    count: visible.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
  });

  // The picked row is brought to the middle when it is not wholly in view.
  const pickedIndex = picked ? visible.findIndex((r) => r.node.path === picked) : -1;
  useLayoutEffect(() => {
    const el = scroller.current;
    if (pickedIndex < 0 || !el) return;
    const top = pickedIndex * ROW_HEIGHT;
    if (top < el.scrollTop || top + ROW_HEIGHT > el.scrollTop + el.clientHeight) virtual.scrollToIndex(pickedIndex, { align: "center" });
  }, [pickedIndex, visible, virtual]);

  const toggle = (path: string) =>
    setExpanded((old) => {
      const next = new Set(old);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  return (
    <div className="file-tree">
      <Header tree={tree} onlyChanged={onlyChanged} onFlip={() => setOnlyChanged((v) => !v)} />
      <div className="tree-body" ref={scroller}>
        {visible.length === 0 ? (
          <p className="tree-empty">Nothing to show.</p>
        ) : (
          <div className="tree-rows" style={{ height: `${virtual.getTotalSize()}px` }}>
            {virtual.getVirtualItems().map((item) => {
              const row = visible[item.index];
              return (
                <div key={row.node.path} className="tree-slot" style={{ transform: `translateY(${item.start}px)` }}>
                  <TreeRow row={row} picked={row.node.path === picked} onToggle={toggle} onPick={onPick} />
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
