// The page's way to the native side: commands, events and output channels,
// carried by the bridge object that the desktop shell injects.

type Unlisten = () => void;

interface ChannelHandle<T> {
  onmessage: (message: T) => void;
}

interface ShellBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  Channel: new <T>(onmessage?: (message: T) => void) => ChannelHandle<T>;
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

function bridge(): ShellBridge {
  const found = window.__JEQ__;
  if (!found) throw new Error("not running inside the desktop app");
  return found;
}

// Resolves with the command's JSON answer; rejects with its error text.
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(command, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(String(e));
  }
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  if (!inShell()) return Promise.resolve(() => {});
  return bridge().listen(event, handler as (payload: unknown) => void);
}

export function channel<T>(onmessage: (message: T) => void): ChannelHandle<T> {
  return new (bridge().Channel)<T>(onmessage);
}

// One directory, or null when the user cancels.
export async function pickFolder(title: string): Promise<string | null> {
  if (!inShell()) return null;
  const picked = await invoke<unknown>("plugin:dialog|open", { directory: true, multiple: false, title });
  return typeof picked === "string" ? picked : null;
}
