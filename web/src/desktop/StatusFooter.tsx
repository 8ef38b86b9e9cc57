import type { Score } from "../records";
import type { ConfiguredAgent } from "./agents";
import { ScoreBars } from "./ScoreBars";
import { keyText, shortcut } from "./shortcuts";

interface Props {
  path: string;
  score: Score | null;
  scoring: boolean;
  agents: ConfiguredAgent[];
  terminalOpen: boolean;
  rulesOpen: boolean;
  onTerminal: () => void;
  onShortcuts: () => void;
  onClose: () => void;
  onSettings: () => void;
}

function IconButton({ label, pressed, onClick, children }: { label: string; pressed?: boolean; onClick: () => void; children: string }) {
  return (
    <button type="button" className="icon-button" title={label} aria-label={label} aria-pressed={pressed} onClick={onClick}>
      {children}
    </button>
  );
}

export function StatusFooter(p: Props) {
  return (
    <footer className="status-footer">
      <span className="footer-path" title={p.path}>
        {p.path}
      </span>
      <span className={`footer-scores${p.scoring ? " footer-scoring" : ""}`}>
        <ScoreBars scores={p.score?.report.scores} />
      </span>
      <span className="footer-right">
        {p.agents.length === 0 ? (
          <span className="agents-none">no agents configured</span>
        ) : (
          p.agents.map((a) => (
            <span key={a.command} className="agent" title="configured for MCP">
              ✓ {a.label}
            </span>
          ))
        )}
        <IconButton label={`Toggle terminal (${keyText(shortcut("terminal.toggle"))})`} pressed={p.terminalOpen} onClick={p.onTerminal}>
          {">_"}
        </IconButton>
        <IconButton label="Keyboard shortcuts" onClick={p.onShortcuts}>
          ⌨
        </IconButton>
        <span className="footer-gap" />
        <IconButton label="Close this repository" onClick={p.onClose}>
          ×
        </IconButton>
        <IconButton label="Settings" pressed={p.rulesOpen} onClick={p.onSettings}>
          ⚙
        </IconButton>
      </span>
    </footer>
  );
}
