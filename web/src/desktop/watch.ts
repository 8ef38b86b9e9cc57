// The page's one tree watch. Starts and stops run one after another on a
// single queue, so a stop never overtakes the start it ends.
import { inShell, invoke, listen } from "../bridge";

interface Watch {
  path: string;
  stopped: boolean;
  watching: boolean;
  unlisten: (() => void) | null;
}

let queue: Promise<void> = Promise.resolve();
let current: Watch | null = null;

function enqueue(step: () => Promise<void>): void {
  queue = queue.then(step, step);
}

async function end(w: Watch): Promise<void> {
  w.unlisten?.();
  w.unlisten = null;
  if (!w.watching) return;
  w.watching = false;
  try {
    await invoke("unwatch_tree", {});
  } catch (e) {
    console.error("Could not stop watching the tree:", e);
  }
}

function stop(w: Watch): void {
  if (w.stopped) return;
  w.stopped = true;
  if (current === w) current = null;
  enqueue(() => end(w));
}

// Calls onChange for each change under path until the returned stop runs.
export function watchTree(path: string, onChange: () => void): () => void {
  if (!inShell()) return () => {};
  if (current) stop(current);
  const w: Watch = { path, stopped: false, watching: false, unlisten: null };
  current = w;
  enqueue(async () => {
    if (w.stopped) return;
    try {
      w.unlisten = await listen("tree:changed", (payload) => {
        if (!w.stopped && payload?.root === w.path) onChange();
      });
      await invoke("watch_tree", { path });
      w.watching = true;
    } catch (e) {
      console.error("Could not watch the tree:", e);
      stop(w);
    }
  });
  return () => stop(w);
}
