import { useEffect, useState } from "react";
import { inShell, invoke, pickFolder } from "../bridge";
import { relativeTime, shortPath } from "../format";
import type { Agent, Recent } from "../records";
import { labelled } from "./agents";
import { PageFrame } from "./Frame";
import { ScoreBars } from "./ScoreBars";

// The note about a folder that is no repository travels with its path: the
// workspace replaces the picker at once and shows it there.
export function ProjectPicker({ onOpen }: { onOpen: (path: string, note: string | null) => void }) {
  const [recents, setRecents] = useState<Recent[]>([]);
  const [detected, setDetected] = useState<Agent[]>([]);
  const [configured, setConfigured] = useState<string[]>([]);
  const [note, setNote] = useState<string | null>(null);
  const [pickerError, setPickerError] = useState<string | null>(null);
  const [settingsNote, setSettingsNote] = useState(false);
  const shell = inShell();

  useEffect(() => {
    invoke("recent_projects", {}).then(setRecents, () => setRecents([]));
    invoke("local_agents", {}).then(setDetected, () => setDetected([]));
    invoke("settings", {}).then((s) => setConfigured(s.mcp), () => {});
  }, []);

  const open = async (path: string | null) => {
    if (!path) return;
    setNote(null);
    const repo = await invoke("is_repo", { path }).catch(() => true);
    const said = repo === false ? `${shortPath(path)} is not a git repository — it will open, but nothing can be compared against a commit.` : null;
    setNote(said);
    onOpen(path, said);
  };

  const openRepository = async () => {
    setPickerError(null);
    let picked: string | null;
    try {
      picked = await pickFolder();
    } catch (e) {
      setPickerError(`The folder picker did not open: ${String(e)}. You can still open a recent project below.`);
      return;
    }
    await open(picked);
  };

  const forget = (path: string) => {
    invoke("forget_project", { path }).then(setRecents, () => {});
  };

  const agents = labelled(configured, detected);
  const footer = (
    <div className="picker-foot">
      {settingsNote && <span className="settings-note">Settings are not built yet — the walkthrough sets the few there are.</span>}
      {agents.length === 0 ? (
        <span className="agents-none">no agents configured for MCP</span>
      ) : (
        agents.map((a) => (
          <span key={a.command} className="agent">
            <span className="tick">✓</span> {a.label}
          </span>
        ))
      )}
      <button type="button" className="icon-button" aria-label="Settings" title="Settings" onClick={() => setSettingsNote((v) => !v)}>
        ⚙
      </button>
    </div>
  );

  return (
    <PageFrame footer={footer}>
      <div className="picker">
        <button type="button" className="open-repository" disabled={!shell} onClick={openRepository}>
          Open Repository
        </button>
        {!shell && <p className="picker-browser">Running in a browser — the folder picker needs the desktop build.</p>}
        {pickerError && <p className="picker-error">{pickerError}</p>}
        {note && <p className="picker-note">{note}</p>}
        {recents.length > 0 && (
          <section className="recents">
            <h2 className="recents-head">recent</h2>
            <ul>
              {recents.map((r) => (
                <li key={r.path} className="recent">
                  <button type="button" className="recent-open" title={r.path} onClick={() => open(r.path)}>
                    <span className="recent-name">{r.name}</span>
                    <span className="recent-path">{shortPath(r.path)}</span>
                  </button>
                  <ScoreBars scores={r.scores} />
                  <span className="recent-when">{relativeTime(r.at)}</span>
                  <button type="button" className="recent-forget" aria-label={`Forget ${r.path}`} onClick={() => forget(r.path)}>
                    ×
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
    </PageFrame>
  );
}
