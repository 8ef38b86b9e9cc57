// Starting the report's workers: the build puts each one, as a classic
// script, at a fixed address of the site.
export const ANALYSIS_WORKER = "jeq-analysis";
export const ANALYSIS_SCRIPT = "/jeq-analysis.js";
export const READER_SCRIPT = "/jeq-reader.js";

export const readerName = (index: number): string => `jeq-reader-${index}`;

// base: the page's own address, which the scripts' paths resolve against.
export function startAnalysis(base: string = location.href): Worker {
  return new Worker(new URL(ANALYSIS_SCRIPT, base), { name: ANALYSIS_WORKER });
}

export function startReader(index: number, base: string = location.href): Worker {
  return new Worker(new URL(READER_SCRIPT, base), { name: readerName(index) });
}
