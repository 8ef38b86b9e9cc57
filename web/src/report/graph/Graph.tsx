// An interactive force-directed drawing with its legend and layout settings.
// The drawing is rebuilt only when the node ids, the edge ids or the fresh
// set change; React never renders inside it.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { GraphDrawing } from "./drawing";
import { legend, type GraphEdge, type GraphNode } from "./model";
import { DEFAULTS, SETTINGS, loadPhysics, storePhysics, type Physics, type PhysicsKey } from "./settings";
import "./graph.css";

export interface GraphProps {
  nodes: GraphNode[];
  edges: GraphEdge[];
  fresh: Set<string> | null;
  since: string | null;
  empty: string;
  select: (id: string) => void;
}

const reducedMotion = () => typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

function buildKey(nodes: GraphNode[], edges: GraphEdge[], fresh: Set<string> | null): string {
  return JSON.stringify([nodes.map((n) => n.id), edges.map((e) => e.id), fresh ? [...fresh].sort() : null]);
}

export function Graph({ nodes, edges, fresh, since, empty, select }: GraphProps) {
  const host = useRef<HTMLDivElement>(null);
  const drawing = useRef<GraphDrawing | null>(null);
  const [physics, setPhysics] = useState<Physics>(loadPhysics);
  const [open, setOpen] = useState(false);
  const panel = useId();
  const latest = useRef({ nodes, edges, fresh, physics, select });
  useLayoutEffect(() => {
    latest.current = { nodes, edges, fresh, physics, select };
  });
  const key = buildKey(nodes, edges, fresh);
  const drawn = nodes.length > 0;

  useEffect(() => {
    const el = host.current;
    if (!el || !drawn) return;
    const { nodes: n, edges: e, fresh: f, physics: p } = latest.current;
    const d = new GraphDrawing(el, n, e, f, p, { select: (id) => latest.current.select(id) }, reducedMotion());
    drawing.current = d;
    return () => {
      d.destroy();
      if (drawing.current === d) drawing.current = null;
    };
  }, [key, drawn]);

  const change = (next: Physics, keep: boolean) => {
    setPhysics(next);
    drawing.current?.apply(next);
    storePhysics(keep ? next : null);
  };

  if (!drawn) return <div className="r-box g-empty">{empty}</div>;
  const counts = legend(nodes, edges, fresh, since);
  return (
    <div className="g-graph">
      <div className="g-legend" data-jeq="graph-legend">
        {since !== null && (
          <span className="g-since">
            <span className="g-swatch" aria-hidden="true" />
            <span>{`new for ${since}`}</span>
            <span className="g-new">{`${counts.newNodes} · ${counts.newEdges}`}</span>
          </span>
        )}
        <span className="g-totals">{counts.totals}</span>
      </div>
      <div className="g-box">
        <div className="g-host" ref={host} />
        <button type="button" className="g-gear" title="Layout settings" aria-label="Layout settings" aria-expanded={open} aria-controls={panel} onClick={() => setOpen(!open)}>
          ⚙
        </button>
        {open && (
          <div className="g-panel" id={panel} data-jeq="graph-settings">
            {SETTINGS.map((s) => (
              <label key={s.key} className="g-setting">
                <span className="g-setting-label">{s.label}</span>
                <input
                  type="range"
                  min={s.min}
                  max={s.max}
                  step={s.step}
                  value={physics[s.key]}
                  data-key={s.key}
                  onChange={(e) => change({ ...physics, [s.key as PhysicsKey]: Number(e.currentTarget.value) }, true)}
                />
                <span className="g-setting-value">{`${physics[s.key]}${s.unit}`}</span>
              </label>
            ))}
            <button type="button" className="g-reset" onClick={() => change({ ...DEFAULTS }, false)}>
              reset
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
