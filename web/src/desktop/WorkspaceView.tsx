import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { inShell, invoke } from "../bridge";
import type { Score, Tree } from "../records";
import { labelled, type ConfiguredAgent } from "./agents";
import { FileTree } from "./FileTree";
import * as files from "./openFiles";
import { findingsByFile, findingsIn } from "./report";
import { ScoreReport } from "./ScoreReport";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { match } from "./shortcuts";
import { loadCodeViewWhenIdle } from "./codeLoad";
import { FileView } from "./FileView";
import { RulesEditor } from "./RulesEditor";
import { StatusFooter } from "./StatusFooter";
import { TabBar } from "./TabBar";
import { TerminalPanel } from "./terminal/TerminalPanel";
import { watchTree } from "./watch";

export function WorkspaceView({ path, note = null, onClose }: { path: string; note?: string | null; onClose: () => void }) {
  const [tree, setTree] = useState<Tree | null>(null);
  const [treeError, setTreeError] = useState<string | null>(null);
  const [score, setScore] = useState<Score | null>(null);
  const [scoring, setScoring] = useState(false);
  const [scoreError, setScoreError] = useState<string | null>(null);
  const [open, setOpen] = useState<files.OpenFiles>({ files: [], active: null });
  const [revealLine, setRevealLine] = useState<number | null>(null);
  const [rulesOpen, setRulesOpen] = useState(false);
  const [terminalOpen, setTerminalOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [agents, setAgents] = useState<ConfiguredAgent[]>([]);
  const focusBefore = useRef<Element | null>(null);
  const latest = useRef(0);

  // Only the newest chain's answers count: an older scan that answers late
  // must not bring back files that are gone.
  const runChain = useCallback(async () => {
    const chain = ++latest.current;
    const current = () => chain === latest.current;
    let scanned: Tree;
    try {
      scanned = await invoke("scan_tree", { path, fresh: false });
    } catch (e) {
      if (current()) setTreeError(String(e));
      return;
    }
    if (!current()) return;
    setTree(scanned);
    setTreeError(null);
    setScoring(true);
    try {
      const answer = await invoke("score_tree", { path, id: scanned.id });
      if (!current()) return;
      setScore(answer);
      setScoreError(null);
      if (answer.report.scores) invoke("remember_score", { path, scores: answer.report.scores }).catch(() => {});
    } catch (e) {
      if (current()) setScoreError(String(e));
    } finally {
      if (current()) setScoring(false);
    }
  }, [path]);

  useEffect(() => {
    if (inShell()) invoke("remember_project", { path }).catch(() => {});
    let live = true;
    let stopWatch: (() => void) | null = null;
    Promise.all([invoke("settings", {}), invoke("local_agents", {})]).then(
      ([settings, detected]) => live && setAgents(labelled(settings.mcp, detected)),
      () => {},
    );
    invoke("settings", {}).then(
      (settings) => {
        if (live && settings.watch) stopWatch = watchTree(path, runChain);
      },
      () => {},
    );
    // Every state change of the chain waits for an answer first.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    runChain();
    const chains = latest;
    return () => {
      live = false;
      chains.current++;
      stopWatch?.();
    };
  }, [path, runChain]);

  // The editor's code loads once the workspace has drawn, so the first file
  // opened shows without waiting for it.
  const drawn = tree !== null;
  useEffect(() => (drawn ? loadCodeViewWhenIdle() : undefined), [drawn]);

  const toggleTerminal = useCallback(() => {
    if (!terminalOpen) focusBefore.current = document.activeElement;
    setTerminalOpen(!terminalOpen);
  }, [terminalOpen]);

  // Closing the dock gives the focus back to where it was.
  const wasOpen = useRef(false);
  useEffect(() => {
    if (wasOpen.current && !terminalOpen && focusBefore.current instanceof HTMLElement) focusBefore.current.focus();
    wasOpen.current = terminalOpen;
  }, [terminalOpen]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = match(e);
      if (!s) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (s.id === "terminal.toggle") toggleTerminal();
      else setShortcutsOpen((v) => !v);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [toggleTerminal]);

  const listed = useMemo(() => new Set(tree?.entries.map((e) => e.path)), [tree]);
  const byFile = useMemo(() => findingsByFile(score, listed), [score, listed]);
  const activeListed = open.active !== null && listed.has(open.active) ? open.active : null;
  const activeFindings = useMemo(() => findingsIn(score, activeListed), [score, activeListed]);

  const openFile = useCallback(
    (file: string, line: number | null) => {
      if (!listed.has(file)) return;
      setOpen((o) => files.openFile(o, file));
      // A finding about the whole file (line 0) opens it at the top.
      setRevealLine(line !== null && line < 1 ? 1 : line);
    },
    [listed],
  );

  if (treeError !== null)
    return (
      <div className="workspace-failed">
        <p className="error-text">{treeError}</p>
        <button type="button" className="link-button" onClick={onClose}>
          ← open something else
        </button>
      </div>
    );

  let main;
  if (rulesOpen) main = <RulesEditor key={path} path={path} onSaved={runChain} />;
  else if (activeListed !== null)
    main = <FileView root={path} path={activeListed} findings={activeFindings} revealLine={revealLine} />;
  else if (score) main = <ScoreReport score={score} entries={listed} onOpen={openFile} />;
  else if (scoreError !== null)
    main = (
      <div className="score-failed">
        <p className="error-text">{scoreError}</p>
        <button type="button" className="link-button" onClick={runChain}>
          try again
        </button>
      </div>
    );
  else main = <p className="main-wait">{scoring ? "reading the code…" : "waiting for the tree…"}</p>;

  return (
    <div className="workspace">
      <aside className="workspace-tree">
        {tree ? <FileTree tree={tree} picked={open.active} findings={byFile} onPick={(f) => openFile(f, null)} /> : <p className="tree-reading">reading…</p>}
      </aside>
      <section className="workspace-main">
        {note && <p className="workspace-note">{note}</p>}
        <TerminalPanel path={path} open={terminalOpen} onHide={toggleTerminal}>
          <TabBar
            files={open.files}
            active={open.active}
            findings={byFile}
            onPick={(f) => {
              setOpen((o) => ({ ...o, active: f }));
              setRevealLine(null);
              setRulesOpen(false);
            }}
            onClose={(f) => setOpen((o) => files.closeFile(o, f))}
            onMove={(from, to) => setOpen((o) => files.moveFile(o, from, to))}
            onAdd={(f) => {
              if (!listed.has(f)) return;
              setOpen((o) => files.addFile(o, f));
              setRevealLine(null);
            }}
          />
          <div className="main-area">{main}</div>
        </TerminalPanel>
      </section>
      <StatusFooter
        path={path}
        score={score}
        scoring={scoring}
        agents={agents}
        terminalOpen={terminalOpen}
        rulesOpen={rulesOpen}
        onTerminal={toggleTerminal}
        onShortcuts={() => setShortcutsOpen((v) => !v)}
        onClose={onClose}
        onSettings={() => {
          setRulesOpen((v) => !v);
          setRevealLine(null);
        }}
      />
      {shortcutsOpen && <ShortcutsDialog onClose={() => setShortcutsOpen(false)} />}
    </div>
  );
}
