import { orderedScores } from "../categories";
import type { Scores } from "../records";

// Bars read stricter than the rings: green from 80, yellow from 60.
function tone(score: number): string {
  return score >= 80 ? "green" : score >= 60 ? "yellow" : "red";
}

export function ScoreBars({ scores }: { scores?: Scores | null }) {
  const bars = orderedScores(scores);
  if (bars.length === 0) return null;
  return (
    <span className="score-bars">
      {bars.map(([category, score]) => {
        const share = Math.min(100, Math.max(0, score));
        return (
          <span key={category} className="score-bar" title={`${category}: ${score}`} data-category={category}>
            <span className={`score-bar-fill bar-${tone(score)}`} style={{ width: `${(share / 100) * 24}px` }} />
          </span>
        );
      })}
    </span>
  );
}
