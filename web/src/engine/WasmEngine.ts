// One instance of the engine built for WebAssembly, as the report's workers
// use it: texts and bytes cross through the module's memory, replies come back
// as blocks of a 4-byte little-endian length and the payload.

/** What the engine reports while it parses: the files to come, then each file. */
export interface EngineProgress {
  total(count: number): void;
  one(): void;
}

/** The module's exports: its memory and 18 functions over 32-bit integers. */
export interface EngineExports {
  memory: WebAssembly.Memory;
  jeq_alloc(length: number): number;
  jeq_free(pointer: number, length: number): void;
  jeq_reset(pointer: number, length: number): void;
  jeq_add_file(pathPointer: number, pathLength: number, textPointer: number, textLength: number): void;
  jeq_file_count(): number;
  jeq_manifests(): number;
  jeq_gather(pointer: number, length: number): number;
  jeq_merge_reset(): void;
  jeq_merge_add(pointer: number, length: number): number;
  jeq_merge_done(): number;
  jeq_emit(pointer: number, length: number): number;
  jeq_fold_reset(): void;
  jeq_fold_add(pointer: number, length: number): number;
  jeq_fold_done(repoPointer: number, repoLength: number, configPointer: number, configLength: number): number;
  jeq_dataset(repoPointer: number, repoLength: number, configPointer: number, configLength: number): number;
  jeq_quote(pointer: number, length: number): number;
  jeq_score(pointer: number, length: number): number;
  jeq_facts(): number;
}

/** A reply of the two dataset exports with how long the call took. */
export interface TimedReply {
  json: string;
  ms: number;
}

export const OUT_OF_MEMORY = "jeq ran out of memory: this repository is too large to analyse here.";
export const NOTHING_RETURNED = "jeq returned nothing: it ran out of memory part way through.";
export const REPLY_TOO_LONG = "jeq returned a reply longer than its own memory; it ran out part way through.";

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** A block of the module's memory: where it starts and how long it is. */
type Block = [pointer: number, length: number];

async function compile(address: string): Promise<WebAssembly.Module> {
  try {
    return await WebAssembly.compileStreaming(fetch(address));
  } catch {
    // A server that does not say application/wasm, or a runtime without
    // streaming compilation: the whole body, then compiled.
    const response = await fetch(address);
    if (!response.ok) throw new Error(`${address}: the server answered ${response.status}`);
    return WebAssembly.compile(await response.arrayBuffer());
  }
}

export class WasmEngine {
  /** The one compilation this worker shares between its instances, kept whatever its outcome. */
  static compiled: Promise<WebAssembly.Module> | null = null;

  /** The module compiled while it streams in; the first call's outcome is every call's. */
  static warm(address: string): Promise<WebAssembly.Module> {
    if (WasmEngine.compiled === null) {
      WasmEngine.compiled = compile(address);
      // Kept for later callers: a failure is theirs to see, not an unhandled one.
      WasmEngine.compiled.catch(() => undefined);
    }
    return WasmEngine.compiled;
  }

  /** A new instance, with its own memory and state. */
  static async load(address: string, progress?: EngineProgress): Promise<WasmEngine> {
    const module = await WasmEngine.warm(address);
    const imports = {
      jeq: {
        parsing_total: (count: number) => progress?.total(count >>> 0),
        parsed_one: () => progress?.one(),
      },
    };
    const instance = await WebAssembly.instantiate(module, imports);
    return new WasmEngine(instance.exports as unknown as EngineExports);
  }

  readonly exports: EngineExports;

  constructor(exports: EngineExports) {
    this.exports = exports;
  }

  /** The instance's memory in bytes, its high-water mark since memory never shrinks. */
  get held(): number {
    return this.exports.memory.buffer.byteLength;
  }

  get fileCount(): number {
    return this.exports.jeq_file_count() >>> 0;
  }

  put(text: string): Block {
    return this.putBytes(encoder.encode(text));
  }

  putBytes(bytes: Uint8Array): Block {
    const pointer = this.exports.jeq_alloc(bytes.length) >>> 0;
    if (pointer === 0 && bytes.length > 0) throw new Error(OUT_OF_MEMORY);
    // Read after the allocation, which may have grown and so replaced the buffer.
    if (bytes.length > 0) new Uint8Array(this.exports.memory.buffer, pointer, bytes.length).set(bytes);
    return [pointer, bytes.length];
  }

  free([pointer, length]: Block): void {
    this.exports.jeq_free(pointer, length);
  }

  take(pointer: number): string {
    return this.reply(pointer, (payload) => decoder.decode(payload));
  }

  takeBytes(pointer: number): Uint8Array {
    return this.reply(pointer, (payload) => payload.slice());
  }

  withString<T>(text: string, call: (pointer: number, length: number) => T): T {
    return this.withBlocks([this.put(text)], ([[pointer, length]]) => call(pointer, length));
  }

  reset(repo: string): void {
    this.withString(repo, (p, n) => this.exports.jeq_reset(p, n));
  }

  addFile(path: string, content: string): void {
    this.withTexts([path, content], ([[pp, pn], [tp, tn]]) => this.exports.jeq_add_file(pp, pn, tp, tn));
  }

  manifests(): string {
    return this.take(this.exports.jeq_manifests());
  }

  gather(metadata: string): Uint8Array {
    return this.withString(metadata, (p, n) => this.takeBytes(this.exports.jeq_gather(p, n)));
  }

  emit(summary: Uint8Array): Uint8Array {
    return this.withBlocks([this.putBytes(summary)], ([[p, n]]) => this.takeBytes(this.exports.jeq_emit(p, n)));
  }

  quote(report: string): string {
    return this.withString(report, (p, n) => this.take(this.exports.jeq_quote(p, n)));
  }

  mergeReset(): void {
    this.exports.jeq_merge_reset();
  }

  mergeAdd(summary: Uint8Array): void {
    this.added(summary, (p, n) => this.exports.jeq_merge_add(p, n));
  }

  mergeDone(): Uint8Array {
    return this.takeBytes(this.exports.jeq_merge_done());
  }

  foldReset(): void {
    this.exports.jeq_fold_reset();
  }

  foldAdd(stream: Uint8Array): void {
    this.added(stream, (p, n) => this.exports.jeq_fold_add(p, n));
  }

  foldDone(repo: string, configuration = ""): TimedReply {
    return this.timed(repo, configuration, (rp, rn, cp, cn) => this.exports.jeq_fold_done(rp, rn, cp, cn));
  }

  dataset(repo: string, configuration = ""): TimedReply {
    return this.timed(repo, configuration, (rp, rn, cp, cn) => this.exports.jeq_dataset(rp, rn, cp, cn));
  }

  facts(): string {
    return this.take(this.exports.jeq_facts());
  }

  score(configuration?: string): unknown {
    const reply =
      configuration === undefined || configuration === ""
        ? this.take(this.exports.jeq_score(0, 0))
        : this.withString(configuration, (p, n) => this.take(this.exports.jeq_score(p, n)));
    return JSON.parse(reply);
  }

  // Reads the reply block at pointer, hands its payload to read while it is
  // still in memory, then frees the block.
  private reply<T>(at: number, read: (payload: Uint8Array) => T): T {
    const pointer = at >>> 0;
    const buffer = this.exports.memory.buffer;
    const size = buffer.byteLength;
    if (pointer === 0 || pointer + 4 > size) throw new Error(NOTHING_RETURNED);
    const length = new DataView(buffer).getUint32(pointer, true);
    if (pointer + 4 + length > size) throw new Error(REPLY_TOO_LONG);
    const value = read(new Uint8Array(buffer, pointer + 4, length));
    this.exports.jeq_free(pointer, 4 + length);
    return value;
  }

  // Runs call over blocks already in memory and frees them whatever happens.
  private withBlocks<T>(blocks: Block[], call: (blocks: Block[]) => T): T {
    try {
      return call(blocks);
    } finally {
      for (const block of blocks) this.free(block);
    }
  }

  // Puts every text, freeing those already put when a later one fails.
  private withTexts<T>(texts: string[], call: (blocks: Block[]) => T): T {
    const blocks: Block[] = [];
    try {
      for (const text of texts) blocks.push(this.put(text));
    } catch (error) {
      for (const block of blocks) this.free(block);
      throw error;
    }
    return this.withBlocks(blocks, call);
  }

  // mergeAdd and foldAdd: the reply is "{}" or {"error": text}.
  private added(bytes: Uint8Array, call: (pointer: number, length: number) => number): void {
    const reply = this.withBlocks([this.putBytes(bytes)], ([[p, n]]) => this.take(call(p, n)));
    const error = (JSON.parse(reply) as { error?: unknown }).error;
    if (typeof error === "string" && error !== "") throw new Error(error);
  }

  private timed(
    repo: string,
    configuration: string,
    call: (rp: number, rn: number, cp: number, cn: number) => number,
  ): TimedReply {
    return this.withTexts([repo, configuration], ([[rp, rn], [cp, cn]]) => {
      const started = performance.now();
      const pointer = call(rp, rn, cp, cn);
      const ms = Math.round(performance.now() - started);
      return { json: this.take(pointer), ms };
    });
  }
}
