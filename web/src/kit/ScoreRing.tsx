// The circular gauge of one category score, and the small vocabulary the
// report views share: the band of a score and the effect kinds.
import { useEffect, useRef, useState } from "react";
import { capitalised } from "../format";
import "./ScoreRing.css";

export type Band = "pass" | "warn" | "fail";

// On the score itself, not the rounded number: 89.6 reads 90 but is "warn".
export function band(score: number): Band {
  return score >= 90 ? "pass" : score >= 50 ? "warn" : "fail";
}

export const EFFECT_KINDS = ["spawns", "reads_env", "effect_exec", "unsafe_at", "effect_fs", "effect_net"] as const;
export type EffectKind = (typeof EFFECT_KINDS)[number];
const EFFECT_LABELS: Record<EffectKind, string> = {
  spawns: "spawn",
  reads_env: "env",
  effect_exec: "exit",
  unsafe_at: "unsafe",
  effect_fs: "fs",
  effect_net: "net",
};
export function effectLabel(kind: EffectKind): string {
  return EFFECT_LABELS[kind];
}

const RADIUS = 26;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;
const DURATION = 800;

export function dashOffset(shown: number): string {
  return (CIRCUMFERENCE * (1 - shown / 100)).toFixed(2);
}

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

// The shown value: the score at once on first display, then an ease-out
// cubic from wherever it stands to each new score.
function useShown(score: number): number {
  const [shown, setShown] = useState(score);
  const current = useRef(score);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const from = current.current;
    const jump = reducedMotion();
    const start = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const p = jump ? 1 : Math.min(1, Math.max(0, now - start) / DURATION);
      const value = from + (score - from) * (1 - (1 - p) ** 3);
      current.current = value;
      setShown(value);
      if (p < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [score]);

  return shown;
}

export interface ScoreRingProps {
  title: string;
  score: number;
  delta?: number | null;
  since?: string | null;
  onSelect?: () => void;
}

export function ScoreRing({ title, score, delta, since, onSelect }: ScoreRingProps) {
  const shown = useShown(score);
  const tone = band(score);
  const change = typeof delta === "number" && delta !== 0 && since ? delta : null;
  const changeText = change === null ? "\u00a0" : `${change > 0 ? "+" : ""}${change} since ${since}`;
  const changeTone = change === null ? "none" : change > 0 ? "up" : "down";
  const body = (
    <>
      <svg className="ring-gauge" viewBox="0 0 62 62" width="62" height="62" aria-hidden="true">
        <circle className="ring-disc" cx="31" cy="31" r="28" />
        <circle className="ring-track" cx="31" cy="31" r={RADIUS} fill="none" strokeWidth="4" />
        <circle
          className="ring-arc"
          cx="31"
          cy="31"
          r={RADIUS}
          fill="none"
          strokeWidth="4"
          strokeLinecap="round"
          transform="rotate(-90 31 31)"
          strokeDasharray="163.4"
          strokeDashoffset={dashOffset(shown)}
        />
        <text className="ring-number" x="31" y="31" textAnchor="middle" dominantBaseline="central">
          {Math.round(shown)}
        </text>
      </svg>
      <span className="ring-title">{capitalised(title)}</span>
      <span className={`ring-change ring-change-${changeTone}`}>{changeText}</span>
    </>
  );
  const className = `ring ring-${tone}`;
  if (onSelect)
    return (
      <button type="button" className={className} data-band={tone} data-category={title} onClick={onSelect}>
        {body}
      </button>
    );
  return (
    <div className={className} data-band={tone} data-category={title}>
      {body}
    </div>
  );
}
