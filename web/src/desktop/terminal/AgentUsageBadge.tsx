// The plan usage of the agent in the terminal's foreground: a small ring
// with the agent's logo, and on hover or click a popover with every window.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import type { Usage } from "../../records";
import { DesktopScoreRing } from "../DesktopScoreRing";
import { ageLine, headline, percentText, PROVIDER_NAMES, providerName, resetLine, triggerName, valueOf } from "./usage";

const CLOSE_AFTER = 150;

function useNow(): number {
  const [now, setNow] = useState(() => Date.now() / 1000);
  useEffect(() => {
    const tick = setInterval(() => setNow(Date.now() / 1000), 1000);
    return () => clearInterval(tick);
  }, []);
  return now;
}

// Only our own pictures, whatever the provider word says.
function logo(provider: string): CSSProperties {
  if (!(provider in PROVIDER_NAMES)) return {};
  const url = `url("/providers/${provider}.svg")`;
  return { maskImage: url, WebkitMaskImage: url };
}

interface Place {
  left: number;
  bottom: number;
  width: number;
}

export function AgentUsageBadge({ usage }: { usage: Usage }) {
  const now = useNow();
  const [open, setOpen] = useState(false);
  const [pinned, setPinned] = useState(false);
  const [place, setPlace] = useState<Place | null>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pinnedNow = useRef(false);
  const pin = useCallback((to: boolean) => {
    pinnedNow.current = to;
    setPinned(to);
  }, []);

  const close = useCallback(() => {
    clearTimeout(closeTimer.current);
    setOpen(false);
    pin(false);
  }, [pin]);

  const closeLater = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => {
      if (!pinnedNow.current) close();
    }, CLOSE_AFTER);
  };
  const stay = () => clearTimeout(closeTimer.current);
  useEffect(() => () => clearTimeout(closeTimer.current), []);

  // Placed above the trigger, its right edges aligned, inside the window.
  const placeIt = useCallback(() => {
    const t = trigger.current;
    if (!t) return;
    const r = t.getBoundingClientRect();
    if (r.width === 0) {
      close();
      return;
    }
    const width = Math.min(280, window.innerWidth - 16);
    const left = Math.max(8, Math.min(window.innerWidth - 8 - width, r.right - width));
    setPlace({ left, width, bottom: window.innerHeight - r.top + 6 });
  }, [close]);

  useLayoutEffect(() => {
    if (!open) return;
    placeIt();
    window.addEventListener("resize", placeIt);
    const panel = trigger.current?.closest("[data-terminal]");
    const sized = new ResizeObserver(placeIt);
    if (panel) sized.observe(panel);
    // Escape is the popover's, not the terminal's; so is a press outside it.
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      close();
      trigger.current?.focus();
    };
    const press = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (!trigger.current?.contains(target) && !popover.current?.contains(target)) close();
    };
    window.addEventListener("keydown", key, true);
    document.addEventListener("pointerdown", press, true);
    return () => {
      window.removeEventListener("resize", placeIt);
      sized.disconnect();
      window.removeEventListener("keydown", key, true);
      document.removeEventListener("pointerdown", press, true);
    };
  }, [open, placeIt, close]);

  const top = headline(usage, now);
  const name = `${providerName(usage.provider)} plan usage`;
  const line = ageLine(usage, now);

  return (
    <>
      <button
        type="button"
        className="usage-trigger"
        ref={trigger}
        aria-label={triggerName(usage, now)}
        aria-haspopup="dialog"
        aria-expanded={open}
        onPointerEnter={() => {
          stay();
          setOpen(true);
        }}
        onPointerLeave={closeLater}
        onClick={() => {
          if (pinned) close();
          else {
            setOpen(true);
            pin(true);
          }
        }}
        onBlur={(e) => {
          if (open && !popover.current?.contains(e.relatedTarget as Node | null)) close();
        }}
      >
        <DesktopScoreRing score={top?.value ?? null} size={28} duration={250} number={false} ink />
        <span className="usage-logo" style={logo(usage.provider)} />
      </button>
      {open &&
        place !== null &&
        createPortal(
          <div
            className="usage-popover"
            role="dialog"
            aria-label={name}
            ref={popover}
            style={{ left: place.left, bottom: place.bottom, width: place.width }}
            onPointerEnter={stay}
            onPointerLeave={closeLater}
          >
            <div className="usage-head">
              <span className="usage-provider">{providerName(usage.provider)}</span> plan usage
            </div>
            {line !== null && <p className="usage-age">{line}</p>}
            {usage.windows.length === 0 && <p className="usage-none">{`Usage not available from ${usage.provider}.`}</p>}
            {usage.windows.map((w, i) => {
              const value = valueOf(w, now);
              return (
                <div className="usage-window" key={i}>
                  <div className="usage-window-head">
                    <span>{w.label}</span>
                    <span>{value === null ? "—" : percentText(value)}</span>
                  </div>
                  {value !== null && (
                    <div className="usage-meter" role="progressbar" aria-label={w.label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
                      <span style={{ width: `${value}%` }} />
                    </div>
                  )}
                  <p className="usage-reset">{resetLine(w, now)}</p>
                </div>
              );
            })}
          </div>,
          document.body,
        )}
    </>
  );
}
