// Places in the workspace whose full screens come later: they keep their
// inputs so that the workspace wiring is already the final one.
import { useEffect, useRef, type ReactNode } from "react";

// The dock: the terminal panel beside or below its content. The panel takes
// the focus when it opens, as the terminal will.
export function TerminalDock({ open, onHide, children }: { path: string; open: boolean; onHide: () => void; children: ReactNode }) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (open) panel.current?.focus();
  }, [open]);
  return (
    <div className="dock">
      <div className="dock-content">{children}</div>
      {open && (
        <div className="terminal-panel" data-terminal="" tabIndex={-1} ref={panel}>
          <button type="button" className="terminal-hide" onClick={onHide}>
            hide
          </button>
        </div>
      )}
    </div>
  );
}
