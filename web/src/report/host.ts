// What the page that shows the report tells the kit: how to start its
// workers, where the engine lies and which store to read.

export interface Host {
  analyse: () => Worker;
  read: (index: number) => Worker;
  wasm: string;
  store: string;
  cold?: (repo: string, sha: string) => unknown;
}

export const NOT_INSTALLED =
  "@jeqai/kit: install() was never called. A page has to say how to make a worker, where jeq.wasm is, and which store to read — see Host.";

let installed: Host | null = null;

export function installHost(host: Host): Host {
  installed = host;
  return host;
}

export function installedHost(): Host {
  if (installed === null) throw new Error(NOT_INSTALLED);
  return installed;
}

export { failureText } from "./analysis/messages";

// "{name}: {message}" of an error object, else the value's own text.
export function namedFailure(e: unknown): string {
  return e instanceof Error ? `${e.name}: ${e.message}` : String(e);
}
