// The page's side of the view: the history it writes, the transition it
// animates in, and the reader count it was asked for.
import { flushSync } from "react-dom";
import { workOutReaders } from "./view";

export const readersOverride: number | undefined = workOutReaders(window.location.search, () => window.sessionStorage);

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

type Transitioning = Document & { startViewTransition?: (update: () => void) => { finished: Promise<void>; ready: Promise<void>; updateCallbackDone: Promise<void> } };

// The update renders synchronously inside the transition, so the new frame
// is what the transition captures.
export function withViewTransition(update: () => void): void {
  const doc = document as Transitioning;
  if (typeof doc.startViewTransition !== "function" || reducedMotion()) {
    update();
    return;
  }
  try {
    const t = doc.startViewTransition.call(doc, () => flushSync(update));
    for (const p of [t.finished, t.ready, t.updateCallbackDone]) p.catch(() => {});
  } catch {
    update();
  }
}
