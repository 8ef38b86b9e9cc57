// The walkthrough's decoration: five rings whose scores change one or two at
// a time on two chains of timers, the second a half-change behind the first.
export const RING_COUNT = 5;
export const CHANGE_MS = 620;
export const SECOND_CHAIN_MS = 310;
const TRIES = 8;

export type Random = () => number;

export function randomScore(random: Random): number {
  return 34 + Math.floor(random() * 66);
}

export function newScore(current: number, random: Random): number {
  for (let i = 0; i < TRIES; i++) {
    const s = randomScore(random);
    if (s !== current) return s;
  }
  return (current % 66) + 34;
}

// stillSince: when each ring last came to rest (a rising count), or null
// while it moves. One of the two resting longest, earlier rings first on ties.
export function pickRing(stillSince: readonly (number | null)[], random: Random): number | null {
  const still = stillSince
    .map((since, i) => ({ since, i }))
    .filter((r): r is { since: number; i: number } => r.since !== null)
    .sort((a, b) => a.since - b.since || a.i - b.i)
    .slice(0, 2);
  if (still.length === 0) return null;
  return still[Math.min(still.length - 1, Math.floor(random() * still.length))].i;
}

export interface DanceState {
  scores: number[];
  moving: boolean[];
}

export class RingDance {
  private readonly scores: number[];
  private readonly stillSince: (number | null)[];
  private rested = 0;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(
    scores: readonly number[],
    private readonly random: Random,
    private readonly changed: (state: DanceState) => void,
  ) {
    this.scores = [...scores];
    this.stillSince = scores.map(() => 0);
  }

  start(): void {
    this.change();
    this.later(SECOND_CHAIN_MS, () => this.change());
  }

  stop(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }

  private later(ms: number, then: () => void): void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      then();
    }, ms);
    this.timers.add(t);
  }

  private change(): void {
    const i = pickRing(this.stillSince, this.random);
    if (i === null) return;
    this.scores[i] = newScore(this.scores[i], this.random);
    this.stillSince[i] = null;
    this.emit();
    this.later(CHANGE_MS, () => {
      this.stillSince[i] = ++this.rested;
      this.emit();
      this.change();
    });
  }

  private emit(): void {
    this.changed({ scores: [...this.scores], moving: this.stillSince.map((s) => s === null) });
  }
}
