// Pulsing stand-ins for what is still loading, hidden from assistive technology.
import type { CSSProperties } from "react";

export function Bar({ width = "100%", height = 12, style }: { width?: string; height?: number; style?: CSSProperties }) {
  return <span className="r-ph" aria-hidden="true" style={{ width, height: `${height}px`, ...style }} />;
}

export function RingPlaceholder() {
  return (
    <span className="r-ph-ring" aria-hidden="true" data-jeq="ring-placeholder">
      <span className="r-ph r-ph-circle" />
      <Bar width="70%" height={8} />
    </span>
  );
}

export function CardPlaceholder({ lines }: { lines: number }) {
  return (
    <div className="r-card r-ph-card" aria-hidden="true">
      <span className="r-ph r-card-disc" />
      <div className="r-card-body">
        <Bar width="62%" />
        <Bar width="38%" height={9} />
        {Array.from({ length: lines }, (_, i) => (
          <Bar key={i} width={i === lines - 1 ? "54%" : "92%"} height={9} />
        ))}
      </div>
    </div>
  );
}

export function HistoryPlaceholder() {
  return (
    <div role="status" aria-label="Loading this repository's history" className="r-ph-history" data-jeq="history-placeholder">
      {[3, 2, 1].map((n) => (
        <CardPlaceholder key={n} lines={n} />
      ))}
    </div>
  );
}

export function RailPlaceholder() {
  return (
    <div className="r-rail r-rail-placeholder" aria-hidden="true" data-jeq="rail-placeholder">
      <Bar width="52px" height={8} />
      {[68, 54, 62, 48, 58].map((w) => (
        <span key={w} className="r-ph-stop">
          <Bar width={`${w}px`} height={9} />
        </span>
      ))}
    </div>
  );
}
