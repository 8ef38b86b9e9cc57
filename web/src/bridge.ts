// The page's one road to the native side: commands, events and output
// channels, carried by the bridge object that the desktop shell injects.
import type { AnswerOf, ArgsOf, CommandName, OutputChannel } from "./commands";
import type { AccountView, Settings } from "./records";

type Unlisten = () => void;

interface ShellBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  Channel: new (onmessage?: (message: unknown) => void) => OutputChannel;
}

declare global {
  interface Window {
    __JEQ__?: ShellBridge;
  }
}

// Asked anew on every call: the page may also be opened in a plain browser.
export function inShell(): boolean {
  return typeof window !== "undefined" && window.__JEQ__ !== undefined;
}

export const DEFAULT_SETTINGS: Settings = {
  theme: "system",
  watch: true,
  only_changed: false,
  onboarded: false,
  language: "en",
  mcp: [],
  terminal_dock: "bottom",
};

const SIGNED_OUT: AccountView = {
  status: "signed_out",
  error: "Sign in from the desktop app to see your account and granted repositories.",
};

export const TERMINAL_OUTSIDE = "The terminal is available in the desktop app.";
export const NOT_IN_SHELL = "not running inside the desktop app";

type Fallback<K extends CommandName> = { answer: () => AnswerOf<K> } | { fails: string };

// What each command does in a plain browser. A command without an entry has
// no fallback: its call fails and the caller's failure path runs.
const FALLBACKS: { [K in CommandName]?: Fallback<K> } = {
  settings: { answer: () => ({ ...DEFAULT_SETTINGS, mcp: [] }) },
  save_settings: { answer: () => null },
  remember_project: { answer: () => [] },
  remember_score: { answer: () => [] },
  local_agents: { answer: () => [] },
  rules_in_force: { answer: () => [] },
  recent_projects: { answer: () => [] },
  forget_project: { answer: () => [] },
  configure_mcp: { answer: () => [] },
  editor_settings: { answer: () => ({ wrap: "prose", prose: ["markdown", "plaintext"], tab_size: 0 }) },
  config_home: { answer: () => null },
  mcp_state: { answer: () => ({ running: false, url: "http://127.0.0.1:8394/mcp", trouble: null }) },
  set_rule: { answer: () => null },
  account_state: { answer: () => ({ ...SIGNED_OUT }) },
  account_poll: { answer: () => ({ ...SIGNED_OUT }) },
  account_start: { answer: () => ({ ...SIGNED_OUT }) },
  account_signout: { answer: () => ({ ...SIGNED_OUT }) },
  account_cancel: { answer: () => ({ ...SIGNED_OUT }) },
  term_open: { fails: TERMINAL_OUTSIDE },
};

// Rejections carry the command's error text as a string, whatever the shell threw.
function call(command: string, args: unknown): Promise<unknown> {
  const bridge = window.__JEQ__;
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  try {
    return bridge.invoke(command, args).catch((e: unknown) => Promise.reject(String(e)));
  } catch (e) {
    return Promise.reject(String(e));
  }
}

export function invoke<K extends CommandName>(command: K, args: ArgsOf<K>): Promise<AnswerOf<K>> {
  if (!inShell()) {
    const fallback = FALLBACKS[command] as Fallback<K> | undefined;
    if (!fallback) return Promise.reject(NOT_IN_SHELL);
    if ("fails" in fallback) return Promise.reject(fallback.fails);
    return Promise.resolve(fallback.answer());
  }
  return call(command, args) as Promise<AnswerOf<K>>;
}

export interface TreeChanged {
  root: string;
}

export interface Events {
  "account-changed": null;
  "tree:changed": TreeChanged;
}

// Outside the shell nothing is ever heard.
export function listen<E extends keyof Events>(event: E, handler: (payload: Events[E]) => void): Promise<Unlisten> {
  const bridge = window.__JEQ__;
  if (!bridge) return Promise.resolve(() => {});
  return bridge.listen(event, handler as (payload: unknown) => void);
}

export function channel(onmessage: (message: unknown) => void): OutputChannel {
  const bridge = window.__JEQ__;
  if (!bridge) throw new Error(TERMINAL_OUTSIDE);
  return new bridge.Channel(onmessage);
}

// One directory, or null when the user cancels; a failing dialog rejects
// with its text. Outside the shell there is no dialog and so no path.
export async function pickFolder(): Promise<string | null> {
  if (!inShell()) return null;
  const picked = await call("plugin:dialog|open", { directory: true, multiple: false, title: "Open a repository" });
  return typeof picked === "string" ? picked : null;
}
