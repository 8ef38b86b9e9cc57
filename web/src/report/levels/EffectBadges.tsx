// One chip per effect kind that occurs, in the shared order, coloured by how
// far the kind reaches outside the code.
import { EFFECT_KINDS, effectLabel } from "../../kit/ScoreRing";
import type { EffectCounts } from "../dataset";

export type Tone = "accent" | "red" | "yellow" | "soft";

export function effectTone(kind: string): Tone {
  if (kind === "spawns" || kind === "reads_env") return "accent";
  if (kind === "effect_exec") return "red";
  if (kind === "unsafe_at") return "yellow";
  return "soft";
}

export function kindLabel(kind: string): string {
  return (EFFECT_KINDS as readonly string[]).includes(kind) ? effectLabel(kind as (typeof EFFECT_KINDS)[number]) : kind;
}

export function EffectBadges({ eff }: { eff: EffectCounts }) {
  const shown = EFFECT_KINDS.filter((k) => typeof eff[k] === "number" && eff[k] !== 0);
  return (
    <span className="l-badges">
      {shown.length === 0 ? (
        <span className="l-chip" data-tone="soft">
          no effects
        </span>
      ) : (
        shown.map((k) => (
          <span key={k} className="l-chip" data-tone={effectTone(k)} data-kind={k}>
            {`${effectLabel(k)} ${eff[k].toLocaleString()}`}
          </span>
        ))
      )}
    </span>
  );
}
