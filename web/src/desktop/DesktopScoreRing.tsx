// The desktop page's own gauge: a washed disc, a faint track and an arc whose
// length is the score's share of the circle. Without a score only the disc
// and the track are drawn.
import type { CSSProperties } from "react";
import "./DesktopScoreRing.css";

const RADIUS = 28;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;
export const RING_DASH = CIRCUMFERENCE.toFixed(1);

export type RingTone = "green" | "yellow" | "red";

export function ringTone(score: number): RingTone {
  return score >= 80 ? "green" : score >= 60 ? "yellow" : "red";
}

// Scores outside 0-100 still draw an empty or a full arc.
export function ringOffset(score: number): string {
  const share = Math.min(100, Math.max(0, score)) / 100;
  return (CIRCUMFERENCE * (1 - share)).toFixed(2);
}

export interface DesktopScoreRingProps {
  score: number | null;
  // Edge length in pixels; the drawing is always 62 units wide.
  size?: number;
  // How long a change of score moves the arc, in milliseconds.
  duration?: number;
  number?: boolean;
  // Draw in the current text colour instead of the score's tone.
  ink?: boolean;
  label?: string;
}

export function DesktopScoreRing({ score, size = 62, duration = 620, number = true, ink = false, label }: DesktopScoreRingProps) {
  const has = score !== null && Number.isFinite(score);
  const tone = ink ? "ink" : has ? ringTone(score) : "none";
  const rounded = has ? Math.round(score) : null;
  const style = { "--dring-ms": `${duration}ms` } as CSSProperties;
  return (
    <svg
      className={`dring dring-${tone}`}
      viewBox="0 0 62 62"
      width={size}
      height={size}
      style={style}
      data-score={rounded ?? ""}
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    >
      <circle className="dring-disc" cx="31" cy="31" r={RADIUS} />
      <circle className="dring-track" cx="31" cy="31" r={RADIUS} fill="none" strokeWidth="4" />
      {has && (
        <circle
          className="dring-arc"
          cx="31"
          cy="31"
          r={RADIUS}
          fill="none"
          strokeWidth="4"
          strokeLinecap="round"
          transform="rotate(-90 31 31)"
          strokeDasharray={RING_DASH}
          strokeDashoffset={ringOffset(score)}
        />
      )}
      {has && number && (
        <text
          className="dring-number"
          x="31"
          y="31"
          textAnchor="middle"
          dominantBaseline="central"
          {...(rounded !== null && rounded >= 100 ? { textLength: 33, lengthAdjust: "spacingAndGlyphs" } : {})}
        >
          {rounded}
        </text>
      )}
    </svg>
  );
}
