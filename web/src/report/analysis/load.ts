// Placeholder until the engine's wrapper lands.
import type { Engine, EngineProgress } from "./engine";
export function warm(wasm: string): Promise<unknown> {
  return Promise.reject(new Error(`no engine for ${wasm}`));
}
export function load(wasm: string, progress?: EngineProgress): Promise<Engine> {
  void progress;
  return Promise.reject(new Error(`no engine for ${wasm}`));
}
