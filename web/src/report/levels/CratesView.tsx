// Level L2: the crates as a grid of cards or as the crate graph, which is
// loaded the first time it is asked for.
import { lazy, Suspense, useState } from "react";
import type { DatasetPackage } from "../dataset";
import { EffectBadges } from "./EffectBadges";
import { LevelHead } from "./Heading";
import { LEVEL_TEXTS, barWidth, byLines } from "./model";

const CrateGraph = lazy(() => import("../graph/CrateGraph"));

type Mode = "grid" | "graph";

export function CratesView({ packages, repository, earlier, select }: { packages: DatasetPackage[]; repository: string; earlier: string[]; select: (id: string) => void }) {
  const [mode, setMode] = useState<Mode>("grid");
  const largest = Math.max(1, ...packages.map((p) => p.lines));
  return (
    <section className="l-crates">
      <LevelHead title={`${packages.length} crates`} intro={LEVEL_TEXTS.crates[mode]}>
        <div className="l-modes" role="group">
          {(["grid", "graph"] as const).map((m) => (
            <button key={m} type="button" className="l-mode" aria-pressed={mode === m} onClick={() => setMode(m)}>
              {m}
            </button>
          ))}
        </div>
      </LevelHead>
      {mode === "grid" ? (
        <div className="l-grid">
          {byLines(packages).map((p) => (
            <button key={p.id} type="button" className="l-card" data-id={p.id} onClick={() => select(p.id)}>
              <span className="l-card-name">{p.name}</span>
              <span className="l-card-sizes">
                <span>{`${p.files.toLocaleString()} files`}</span>
                <span>{`${p.lines.toLocaleString()} lines`}</span>
              </span>
              <span className="l-bar">
                <span className="l-bar-fill" style={{ width: `${barWidth(p.lines, largest)}%` }} />
              </span>
              <EffectBadges eff={p.eff} />
            </button>
          ))}
        </div>
      ) : (
        <Suspense fallback={<div className="r-box" data-jeq="graph-loading">drawing the graph…</div>}>
          <CrateGraph packages={packages} repository={repository} earlier={earlier} select={select} />
        </Suspense>
      )}
    </section>
  );
}
