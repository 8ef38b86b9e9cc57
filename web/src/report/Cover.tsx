// The repository's banner: its largest crates as a constellation, its size,
// its avatar, name and description.
import { useMemo } from "react";
import type { DatasetPackage } from "./dataset";
import type { RepoMeta } from "./sources";

export interface Star {
  x: number;
  y: number;
  r: number;
}

// The (at most) 12 packages with the most lines, largest first, and the
// first 22 dependencies among them.
export function constellation(packages: DatasetPackage[]): { stars: Star[]; curves: string[] } {
  const top = [...packages].sort((a, b) => b.lines - a.lines).slice(0, 12);
  const n = top.length;
  const largest = Math.max(1, ...top.map((p) => p.lines));
  const stars = top.map((p, i) => {
    const r = n === 1 ? 0.5 : i / (n - 1);
    return { x: 70 + 860 * r, y: 96 + 46 * Math.sin(r * Math.PI * 2.1 + 0.6), r: 7 + Math.round((p.lines / largest) * 13) };
  });
  const at = new Map(top.map((p, i) => [p.name, i]));
  const curves: string[] = [];
  for (const [i, p] of top.entries()) {
    for (const dep of p.deps) {
      const j = at.get(dep);
      if (j === undefined || j === i) continue;
      const a = stars[i];
      const b = stars[j];
      curves.push(`M${a.x.toFixed(1)} ${a.y.toFixed(1)} Q${((a.x + b.x) / 2).toFixed(1)} ${((a.y + b.y) / 2 - 38).toFixed(1)} ${b.x.toFixed(1)} ${b.y.toFixed(1)}`);
    }
  }
  return { stars, curves: curves.slice(0, 22) };
}

export function ReportCover({ repo, metadata, avatar, size, packages }: { repo: string; metadata: RepoMeta | null; avatar: string; size: { packages: number; files: number; lines: number } | null; packages: DatasetPackage[] | null }) {
  const sky = useMemo(() => (packages ? constellation(packages) : null), [packages]);
  return (
    <section className="r-cover">
      <div className="r-banner">
        {sky && (
          <svg className="r-sky" viewBox="0 0 1000 176" preserveAspectRatio="xMidYMid slice" aria-hidden="true">
            {sky.curves.map((d, i) => (
              <path key={i} d={d} className="r-sky-curve" />
            ))}
            {sky.stars.map((s, i) => (
              <circle key={i} cx={s.x} cy={s.y} r={s.r} className="r-sky-star" />
            ))}
          </svg>
        )}
        {size && size.lines > 0 && (
          <p className="r-size">
            {`${size.packages.toLocaleString()} crates · ${size.files.toLocaleString()} files · ${size.lines.toLocaleString()} lines`}
          </p>
        )}
        <div className="r-face" data-jeq="face">
          <img src={avatar} alt="" />
        </div>
        <div className="r-title">
          <h1>{repo}</h1>
          {metadata?.description && <p className="r-description">{metadata.description}</p>}
        </div>
      </div>
    </section>
  );
}
