// The engine instances the workers make: one compilation per worker.
import { WasmEngine, type EngineProgress } from "../../engine/WasmEngine";

export type Loader = (wasm: string, progress?: EngineProgress) => Promise<WasmEngine>;

export const load: Loader = (wasm, progress) => WasmEngine.load(wasm, progress);
export const warm = (wasm: string): Promise<unknown> => WasmEngine.warm(wasm);
