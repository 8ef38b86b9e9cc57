// The terminal dock at the bottom or on the right of the workspace: hidden
// without ending its shell, resized, moved (remembered in the settings) and
// closed, which ends the shell so that the next showing starts another.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { invoke } from "../../bridge";
import type { TerminalDock, Usage } from "../../records";
import { AgentUsageBadge } from "./AgentUsageBadge";
import { Queue } from "./queue";
import { EXITED, TerminalSession } from "./session";

const MIN = { bottom: 140, right: 240 };
const STEP = 20;
const ROOM = 160;
const UNSIZED = 800;

// The minimum wins when the layout is too small for both.
export function clampSize(size: number, dock: TerminalDock, layout: number): number {
  const max = (layout > 0 ? layout : UNSIZED) - ROOM;
  return Math.max(MIN[dock], Math.min(max, size));
}

function Session({ path, visible }: { path: string; visible: boolean }) {
  const screen = useRef<HTMLDivElement>(null);
  const session = useRef<TerminalSession | null>(null);
  const visibleNow = useRef(visible);
  const [error, setError] = useState<string | null>(null);
  const [exited, setExited] = useState(false);
  const [usage, setUsage] = useState<Usage | null>(null);

  useEffect(() => {
    const s = new TerminalSession(path, screen.current as HTMLDivElement, { error: setError, exited: () => setExited(true), usage: setUsage }, () => visibleNow.current);
    session.current = s;
    void s.start();
    return () => s.discard();
  }, [path]);

  useEffect(() => {
    const was = visibleNow.current;
    visibleNow.current = visible;
    if (visible && !was) session.current?.shown();
  }, [visible]);

  return (
    <>
      {error !== null && (
        <p role="alert" className="terminal-error">
          {error}
        </p>
      )}
      {exited && (
        <p role="status" className="terminal-exited">
          {EXITED}
        </p>
      )}
      <div className="terminal-screen" ref={screen} />
      {!exited && usage !== null && (
        <div className="usage-bar">
          <AgentUsageBadge key={usage.provider} usage={usage} />
        </div>
      )}
    </>
  );
}

export function TerminalPanel({ path, open, onHide, children }: { path: string; open: boolean; onHide: () => void; children: ReactNode }) {
  const [mounted, setMounted] = useState(false);
  const [generation, setGeneration] = useState(0);
  const [dock, setDock] = useState<TerminalDock>("bottom");
  const [sizes, setSizes] = useState({ bottom: 280, right: 460 });
  const [dockError, setDockError] = useState<string | null>(null);
  const [layout, setLayout] = useState({ width: 0, height: 0 });
  const userMoved = useRef(false);
  const asked = useRef(false);
  const saves = useRef(new Queue());
  const box = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLElement>(null);

  if (open && !mounted) setMounted(true);

  // The side from the settings, unless the user moved first.
  useEffect(() => {
    if (!open || asked.current) return;
    asked.current = true;
    invoke("settings", {}).then(
      (s) => {
        if (!userMoved.current) setDock(s.terminal_dock === "right" ? "right" : "bottom");
      },
      (e: unknown) => setDockError(String(e)),
    );
  }, [open]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const sized = new ResizeObserver(() => setLayout({ width: el.clientWidth, height: el.clientHeight }));
    sized.observe(el);
    return () => sized.disconnect();
  }, []);

  // The region takes the focus until the terminal inside it can.
  useEffect(() => {
    if (open && mounted && panel.current && !panel.current.contains(document.activeElement)) panel.current.focus();
  }, [open, mounted]);

  const span = dock === "bottom" ? layout.height : layout.width;
  const size = clampSize(sizes[dock], dock, span);
  const resize = useCallback((to: number) => setSizes((s) => ({ ...s, [dock]: clampSize(to, dock, span) })), [dock, span]);
  const other: TerminalDock = dock === "bottom" ? "right" : "bottom";

  const move = () => {
    setDock(other);
    userMoved.current = true;
    void saves.current.run(async () => {
      try {
        const settings = await invoke("settings", {});
        await invoke("save_settings", { settings: { ...settings, terminal_dock: other } });
        setDockError(null);
      } catch (e) {
        setDockError(`Could not save terminal position: ${String(e)}`);
      }
    });
  };

  const closeSession = () => {
    setGeneration((g) => g + 1);
    setMounted(false);
    onHide();
  };

  const drag = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const el = e.currentTarget;
    const from = dock === "bottom" ? e.clientY : e.clientX;
    const start = size;
    el.setPointerCapture(e.pointerId);
    const moved = (m: globalThis.PointerEvent) => resize(start + from - (dock === "bottom" ? m.clientY : m.clientX));
    const done = () => {
      el.removeEventListener("pointermove", moved);
      el.removeEventListener("pointerup", done);
      el.removeEventListener("pointercancel", done);
    };
    el.addEventListener("pointermove", moved);
    el.addEventListener("pointerup", done);
    el.addEventListener("pointercancel", done);
  };

  const keys = (e: KeyboardEvent<HTMLDivElement>) => {
    const grow = dock === "bottom" ? "ArrowUp" : "ArrowLeft";
    const shrink = dock === "bottom" ? "ArrowDown" : "ArrowRight";
    if (e.key !== grow && e.key !== shrink) return;
    e.preventDefault();
    resize(size + (e.key === grow ? STEP : -STEP));
  };

  return (
    <div className={`dock dock-${dock}`} ref={box}>
      <div className="dock-content">{children}</div>
      {mounted && (
        <>
          <div
            className="dock-divider"
            role="separator"
            aria-label="Resize terminal"
            aria-orientation={dock === "bottom" ? "horizontal" : "vertical"}
            aria-valuemin={MIN[dock]}
            aria-valuenow={size}
            tabIndex={0}
            hidden={!open}
            onPointerDown={drag}
            onKeyDown={keys}
          />
          <section className="terminal-panel" aria-label="Terminal" data-terminal="" tabIndex={-1} hidden={!open} style={{ flexBasis: size }} ref={panel}>
            <header className="terminal-head">
              <span className="terminal-title">terminal</span>
              <span className="terminal-buttons">
                <button type="button" aria-label={`Move terminal to ${other}`} onClick={move}>
                  {`dock ${other}`}
                </button>
                <button type="button" aria-label="Hide terminal" onClick={onHide}>
                  hide
                </button>
                <button type="button" aria-label="Close terminal session" onClick={closeSession}>
                  ×
                </button>
              </span>
            </header>
            {dockError !== null && (
              <p role="alert" className="terminal-error">
                {dockError}
              </p>
            )}
            <Session key={`${path}\n${generation}`} path={path} visible={open} />
          </section>
        </>
      )}
    </div>
  );
}
