// The part of the engine module's wrapper that the analyses call.
export interface EngineProgress {
  total(count: number): void;
  one(): void;
}

export interface Engine {
  readonly held: number;
  reset(repo: string): void;
  addFile(path: string, content: string): void;
  manifests(): string;
  gather(metadata: string): Uint8Array;
  emit(bytes: Uint8Array): Uint8Array;
  quote(report: string): string;
  mergeReset(): void;
  mergeAdd(bytes: Uint8Array): void;
  mergeDone(): Uint8Array;
  foldReset(): void;
  foldAdd(bytes: Uint8Array): void;
  foldDone(repo: string, configuration?: string): { json: string; ms: number };
  dataset(repo: string, configuration?: string): { json: string; ms: number };
}
