// The coordinator's side of an analysis over readers, under node: stand-in
// readers on message ports and a stand-in engine whose fold answers a given
// Dataset, to see what is quoted.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pageModule } from "./modules.mjs";

const { analyseWithReaders } = await pageModule("report/analysis/readers");

const bytes = (text) => new TextEncoder().encode(text);

// A reader that answers every order at once and notes the orders it got; its
// quote adds its own name to the report's "quoted" list.
function reader(name, orders) {
  const { port1, port2 } = new MessageChannel();
  port2.onmessage = ({ data }) => {
    orders.push([name, data.type]);
    if (data.type === "fetch") port2.postMessage({ type: "fetching", done: data.files.length, total: data.files.length, cached: 0, skipped: 0 });
    else if (data.type === "parse") port2.postMessage({ type: "gathered", shared: bytes("{}").buffer, held: 1 });
    else if (data.type === "emit") port2.postMessage({ type: "facts", bytes: bytes("").buffer });
    else if (data.type === "quote") {
      const report = JSON.parse(data.report);
      port2.postMessage({ type: "quoted", report: JSON.stringify({ ...report, quoted: [...report.quoted, name] }) });
    }
  };
  return { port: port1, close: () => port2.close() };
}

const engine = (dataset) => ({
  held: 0,
  reset() {},
  addFile() {},
  manifests: () => "{}",
  mergeReset() {},
  mergeAdd() {},
  mergeDone: () => bytes("{}"),
  foldReset() {},
  foldAdd() {},
  foldDone: () => ({ json: JSON.stringify(dataset), ms: 0 }),
});

describe("the coordinator's fold", () => {
  const listing = { sha: "a".repeat(40), truncated: false, files: ["src/a.rs", "src/b.rs"].map((path) => ({ path, type: "blob", sha: "" })) };
  // [name, the folded Dataset, the orders "quote" sent, the Dataset answered]
  const cases = [
    ["a Dataset with a score goes through every reader in turn", { repo: "o/r", score: { quoted: [] } }, ["r0", "r1"], { repo: "o/r", score: { quoted: ["r0", "r1"] } }],
    ["a Dataset without a score is not quoted", { repo: "o/r", files: [] }, [], { files: [], repo: "o/r" }],
  ];
  for (const [name, folded, quotedBy, answered] of cases) {
    it(name, async () => {
      const orders = [];
      const readers = [reader("r0", orders), reader("r1", orders)];
      try {
        const want = async () => readers.map((r) => r.port);
        const outcome = await analyseWithReaders("o/r", listing, "/jeq.wasm", 2, 0, async () => engine(folded), () => {}, want);
        assert.deepEqual(orders.filter(([, type]) => type === "quote").map(([who]) => who), quotedBy);
        assert.deepEqual(JSON.parse(outcome.result.json), answered);
        assert.equal(outcome.result.readers, 2);
      } finally {
        for (const r of readers) {
          r.port.close();
          r.close();
        }
      }
    });
  }
});
