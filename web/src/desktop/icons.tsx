// File-type icons from the seti set, loaded after the first paint and cached
// by file name for the life of the page.
import { useSyncExternalStore } from "react";

type Lookup = (name: string) => { svg: string; color: string };

const COLOURS = new Set(["blue", "grey", "grey-light", "green", "orange", "pink", "purple", "red", "white", "yellow", "ignore"]);

interface Icon {
  svg: string | null;
  colour: string;
}

let lookup: Lookup | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();
const cache = new Map<string, Icon>();

function load(): void {
  if (loading) return;
  loading = import("seti-icons").then(
    (m) => {
      lookup = m.getIcon as Lookup;
      cache.clear();
      for (const l of listeners) l();
    },
    () => {},
  );
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  load();
  return () => listeners.delete(listener);
}

const loaded = () => lookup !== null;

export function iconFor(name: string): Icon {
  let icon = cache.get(name);
  if (icon) return icon;
  icon = { svg: null, colour: "var(--seti-white)" };
  if (lookup) {
    try {
      const { svg, color } = lookup(name);
      icon = { svg: svg ?? null, colour: `var(--seti-${COLOURS.has(color) ? color : "white"})` };
    } catch {
      // No picture for this name.
    }
    cache.set(name, icon);
  }
  return icon;
}

// The icon set's pictures are the package's own markup, never repository text.
export function FileIcon({ name }: { name: string }) {
  useSyncExternalStore(subscribe, loaded);
  const icon = iconFor(name);
  return (
    <span
      className="file-icon"
      style={{ color: icon.colour, fill: icon.colour }}
      aria-hidden="true"
      dangerouslySetInnerHTML={icon.svg ? { __html: icon.svg } : undefined}
    />
  );
}
