// The code editor's module, loaded once for the page: on the first file
// view, or earlier while the page is idle, so that the first file opened
// does not wait for it.
import type { Monaco } from "./codeView";

let loading: Promise<Monaco> | null = null;
let loaded: Monaco | null = null;

export function loadCodeView(): Promise<Monaco> {
  loading ??= import("./codeView").then((m) => (loaded = m.monaco));
  // A failed load may be tried again by the next view.
  loading.catch(() => (loading = null));
  return loading;
}

export function loadedCodeView(): Monaco | null {
  return loaded;
}

// Loads it once the browser has nothing else to do (WebKitGTK has no idle
// callback: there a short timer stands in). Answers the cancel.
export function loadCodeViewWhenIdle(): () => void {
  if (loaded) return () => {};
  const start = () => void loadCodeView().catch(() => {});
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(start, { timeout: 2000 });
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(start, 200);
  return () => window.clearTimeout(id);
}
