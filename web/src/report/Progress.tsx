// How far a running analysis has got: the panel and the floating pill.
import { useEffect, useState } from "react";
import type { Stage } from "./run";

function Bar({ share }: { share: number | null }) {
  return (
    <span className="r-bar" data-share={share === null ? "sliding" : share.toFixed(3)}>
      {share === null ? <span className="r-bar-slide" /> : <span className="r-bar-fill" style={{ width: `${share * 100}%` }} />}
    </span>
  );
}

const check = (
  <svg className="r-check" viewBox="0 0 16 16" width="14" height="14" aria-label="done">
    <path d="M3 8.5l3.2 3L13 4.5" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
  </svg>
);

// Whole seconds since the analysing phase began; 0 outside it.
function useSeconds(running: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (!running) return;
    const start = Date.now();
    const tick = window.setInterval(() => setSeconds(Math.floor((Date.now() - start) / 1000)), 250);
    return () => {
      window.clearInterval(tick);
      setSeconds(0);
    };
  }, [running]);
  return seconds;
}

export function AnalysisProgress({ stage }: { stage: Stage }) {
  const analysing = stage.phase === "analysing";
  const seconds = useSeconds(analysing);
  let fetchDetail = "";
  if (stage.phase === "fetching") fetchDetail = `${stage.done} of ${stage.total}${stage.cached > 0 ? ` · ${stage.cached} cached` : ""}`;
  else if (stage.phase === "listing") fetchDetail = "reading the file list";
  else fetchDetail = `${stage.total} files`;
  const counted = stage.done > 0 && stage.total > 0;
  let runDetail = "";
  if (analysing) {
    runDetail = stage.note ? stage.note : counted ? `${stage.done.toLocaleString()} of ${stage.total.toLocaleString()}` : `${stage.total.toLocaleString()} files`;
    if (seconds > 2) runDetail += ` · ${seconds}s`;
  }
  return (
    <div className="r-progress">
      <div className="r-progress-row" data-jeq="fetching" data-state={analysing ? "done" : "running"}>
        <span className="r-progress-label">fetching files</span>
        {analysing ? check : <Bar share={stage.phase === "fetching" && stage.total > 0 ? stage.done / stage.total : null} />}
        <span className="r-progress-detail">{fetchDetail}</span>
      </div>
      <div className="r-progress-row" data-jeq="analysing" data-state={analysing ? "running" : "waiting"}>
        <span className="r-progress-label">running analysis</span>
        {analysing ? <Bar share={counted && !stage.note ? Math.min(1, stage.done / stage.total) : null} /> : <span className="r-bar" />}
        <span className="r-progress-detail">{runDetail}</span>
      </div>
    </div>
  );
}

export function ProgressPanel({ stage }: { stage: Stage }) {
  return (
    <div className="r-box r-progress-panel" data-jeq="progress">
      <h2>One moment while we generate a report</h2>
      <AnalysisProgress stage={stage} />
    </div>
  );
}

export function ProgressPill({ at, stage }: { at: string | null; stage: Stage }) {
  return (
    <div className="r-pill" data-jeq="pill" role="status" aria-live="polite">
      <b>{at}</b>
      <AnalysisProgress stage={stage} />
    </div>
  );
}
