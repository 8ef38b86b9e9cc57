// The workspace's keyboard shortcuts and how a key press finds one.
export type ShortcutId = "terminal.toggle" | "shortcuts.show";

export interface Shortcut {
  id: ShortcutId;
  label: string;
  code: string;
  key: string;
  shift: boolean;
  inTerminal: boolean;
}

const BY_ID: Record<ShortcutId, Shortcut> = {
  "terminal.toggle": { id: "terminal.toggle", label: "Toggle terminal", code: "KeyJ", key: "J", shift: false, inTerminal: true },
  "shortcuts.show": { id: "shortcuts.show", label: "Keyboard shortcuts", code: "Slash", key: "/", shift: true, inTerminal: false },
};

// In the order a press tries them.
export const SHORTCUTS: Shortcut[] = [BY_ID["terminal.toggle"], BY_ID["shortcuts.show"]];

export function isMac(): boolean {
  return /Mac|iPhone|iPad/.test(navigator.platform);
}

export function keyText(s: Shortcut): string {
  return isMac() ? `⌘${s.shift ? "⇧" : ""}${s.key}` : `Ctrl+${s.shift ? "Shift+" : ""}${s.key}`;
}

export function shortcut(id: ShortcutId): Shortcut {
  return BY_ID[id];
}

// The shortcut a press means, or none. Only exactly the platform's modifier
// counts; composition, Alt and auto-repeat never do. In the terminal only the
// shortcuts allowed there are seen; the rest go to the shell.
export function match(e: KeyboardEvent): Shortcut | null {
  if (e.isComposing || e.altKey || e.repeat) return null;
  const modifier = isMac() ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!modifier) return null;
  const inTerminal = e.composedPath().some((el) => el instanceof Element && el.hasAttribute("data-terminal"));
  return SHORTCUTS.find((s) => s.code === e.code && s.shift === e.shiftKey && (!inTerminal || s.inTerminal)) ?? null;
}
