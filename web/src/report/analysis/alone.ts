// The whole analysis in this worker's own engine instance.
import type { EngineProgress } from "../../engine/WasmEngine";
import type { Loader } from "./load";
import type { AnalysisResult, Listing, Stage } from "./messages";
import { fetchSources } from "./sources";
import { LANES } from "./plan";

export interface Outcome {
  result: AnalysisResult;
  // Downloads that answered a failure status: such a result is not kept.
  skipped: number;
}

export type StagePost = (stage: Omit<Stage, "type">) => void;

// Posts progress every this many parsed files, and at the last.
export const PROGRESS_STEP = 25;

// The engine's progress as announced totals and parsed counts, the latter
// every PROGRESS_STEP files and at the last.
export function countingProgress(announced: (total: number) => void, parsedSoFar: (done: number, total: number) => void): EngineProgress {
  let total = 0;
  let parsed = 0;
  let reported = 0;
  return {
    total(count) {
      total = count;
      announced(count);
    },
    one() {
      parsed += 1;
      if (parsed - reported >= PROGRESS_STEP || parsed === total) {
        reported = parsed;
        parsedSoFar(parsed, total);
      }
    },
  };
}

export async function analyseAlone(repo: string, listing: Listing, wasm: string, start: number, load: Loader, stage: StagePost): Promise<Outcome> {
  const analysing = (done: number, total: number) => stage({ phase: "analysing", done, total, cached: 0 });
  const loading = load(wasm, countingProgress((total) => analysing(0, total), analysing));
  let fetch = 0;
  const downloads = fetchSources(repo, listing, (p) => stage({ phase: "fetching", done: p.done, total: p.total, cached: p.cached }), LANES).then((f) => {
    fetch = Math.round(performance.now() - start);
    return f;
  });
  const [fetched, engine] = await Promise.all([downloads, loading]);
  stage({ phase: "analysing", done: 0, total: 0, cached: 0 });
  engine.reset(repo);
  for (const file of fetched.files) engine.addFile(file.path, file.content);
  const { json, ms } = engine.dataset(repo);
  return { result: { json, ms, fetch, readers: 1, held: engine.held, steps: { parse: ms } }, skipped: fetched.skipped };
}
