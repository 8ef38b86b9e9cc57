import type { Scores } from "./records";

export const CATEGORIES = ["security", "containment", "quality", "modularity", "legibility"] as const;

// The five known categories first, in their fixed order, then the others as
// the object gives them.
export function orderedScores(scores: Scores | undefined | null): [string, number][] {
  if (!scores) return [];
  const known = CATEGORIES.filter((c) => c in scores).map((c): [string, number] => [c, scores[c]]);
  const others = Object.entries(scores).filter(([c]) => !(CATEGORIES as readonly string[]).includes(c));
  return [...known, ...others];
}
