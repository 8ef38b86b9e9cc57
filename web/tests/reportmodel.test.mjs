// The report's address grammar, its repository field and its list cache,
// as tables of cases against the page's own modules.
import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import { pageModule } from "./modules.mjs";

const { parseView, formatView, applyChange, sameView, emptyView, workOutReaders } = await pageModule("report/view");
const { readRepository, safeAddress } = await pageModule("report/repoField");
const { freshList } = await pageModule("report/sources");

const v = (repo, more = {}) => ({ ...emptyView(repo), ...more });

describe("address grammar", () => {
  // [path, fragment, fallback, view]
  const reads = [
    ["/", "", "f/b", v("f/b")],
    ["/owner", "#Foo", "f/b", v("f/b")],
    ["/o/r", "", "", v("o/r")],
    ["/o/r/", "", "", v("o/r")],
    ["//o//r", "", "", v("o/r")],
    ["/o/r/abc1234", "", "", v("o/r", { ref: "abc1234" })],
    ["/o/r/abc123", "", "", v("o/r")],
    ["/o/r/ABC1234", "", "", v("o/r")],
    [`/o/r/${"a".repeat(41)}`, "", "", v("o/r")],
    [`/o/r/${"a".repeat(40)}`, "", "", v("o/r", { ref: "a".repeat(40) })],
    ["/o/r/packages", "", "", v("o/r", { level: "L2" })],
    ["/o/r/packages/p", "", "", v("o/r", { level: "L3", pkg: "p" })],
    ["/o/r/packages/p/types", "", "", v("o/r", { level: "L4", pkg: "p" })],
    ["/o/r/packages/p/files", "", "", v("o/r", { level: "L3", pkg: "p" })],
    ["/o/r/packages/p/files/src/lib.rs", "", "", v("o/r", { level: "L4", pkg: "p", file: "src/lib.rs" })],
    ["/o/r/packages/p/files/src/lib.rs/functions", "", "", v("o/r", { level: "L5", pkg: "p", file: "src/lib.rs" })],
    ["/o/r/files", "", "", v("o/r", { level: "L3" })],
    ["/o/r/types/functions", "", "", v("o/r", { level: "L4" })],
    ["/o/r/deadbeef/system", "", "", v("o/r", { ref: "deadbeef", level: "L1" })],
    ["/o/r/score", "", "", v("o/r")],
    ["/o/r/elsewhere/system", "", "", v("o/r")],
    ["/o/r", "#Foo%3A%3ABar", "", v("o/r", { focus: "Foo::Bar" })],
    ["/o/r/packages/a%20b/files/src/a%20b.rs", "", "", v("o/r", { level: "L4", pkg: "a b", file: "src/a b.rs" })],
    // Not valid percent-encoding: taken as written, and nothing stops.
    ["/o/r/packages/%E0%A4%A", "#%zz", "", v("o/r", { level: "L3", pkg: "%E0%A4%A", focus: "%zz" })],
  ];
  it("reads every address", () => {
    for (const [path, fragment, fallback, want] of reads) assert.deepEqual(parseView(path, fragment, fallback), want, `${path}${fragment}`);
  });

  // [view, address]
  const writes = [
    [v("o/r"), "/o/r"],
    [v("o/r", { pkg: "p", file: "src/a b.rs", level: "L4" }), "/o/r/packages/p/files/src/a%20b.rs"],
    [v("o/r", { pkg: "p", level: "L5" }), "/o/r/packages/p/functions"],
    [v("o/r", { pkg: "p", level: "L4" }), "/o/r/packages/p/types"],
    [v("o/r", { pkg: "p", file: "a.rs", level: "L5" }), "/o/r/packages/p/files/a.rs/functions"],
    [v("o/r", { pkg: "p", level: "L1" }), "/o/r/packages/p"],
    [v("o/r", { pkg: "p", level: "L0" }), "/o/r/packages/p"],
    [v("o/r", { file: "a.rs", level: "L4" }), "/o/r/types"],
    [v("o/r", { ref: "abc1234", level: "L1" }), "/o/r/abc1234/system"],
    [v("o/r", { level: "L2" }), "/o/r/packages"],
    [v("o/r", { focus: "Foo::Bar" }), "/o/r#Foo%3A%3ABar"],
    [v("o w/r#x"), "/o%20w/r%23x"],
  ];
  it("writes every view, and what it writes reads back to the view", () => {
    for (const [view, want] of writes) {
      const written = formatView(view);
      assert.equal(written, want, JSON.stringify(view));
      const [path, hash = ""] = written.split("#");
      const again = parseView(path, hash, "");
      assert.equal(formatView(again), written, `${written} is stable`);
    }
    assert.deepEqual(parseView("/o/r/packages/p", "", ""), v("o/r", { pkg: "p", level: "L3" }), "a crate at L0 reads back at L3");
  });

  it("a navigation clears the focus unless it names one", () => {
    const at = v("o/r", { pkg: "p", file: "a.rs", level: "L4", focus: "T" });
    assert.deepEqual(applyChange(at, { level: "L5" }), { ...at, level: "L5", focus: null });
    assert.deepEqual(applyChange(at, { focus: "U" }), { ...at, focus: "U" });
    assert.equal(sameView(at, applyChange(at, { focus: "T" })), true);
    assert.equal(sameView(at, applyChange(at, {})), false);
  });
});

describe("reader-count override", () => {
  const storage = (kept = {}) => {
    const s = { getItem: (k) => (k in kept ? kept[k] : null), setItem: (k, val) => (kept[k] = String(val)), kept };
    return s;
  };
  // [query, stored before, override, stored after]
  const cases = [
    ["?readers=3", null, 3, "3"],
    ["", "3", 3, "3"],
    ["?readers=2.7", null, 2, "2"],
    ["?readers=0", "5", 5, "5"],
    ["?readers=17", "5", 5, "5"],
    ["?readers=x", null, undefined, null],
    ["?readers=", "4", 4, "4"],
    ["?readers=16", "2", 16, "16"],
    ["", "99", undefined, "99"],
  ];
  it("takes a valid query, else what the tab kept", () => {
    for (const [query, before, want, after] of cases) {
      const s = storage(before === null ? {} : { "jeq-readers": before });
      assert.equal(workOutReaders(query, () => s), want, `${query} with ${before}`);
      assert.equal(s.kept["jeq-readers"] ?? null, after, `${query} keeps`);
    }
  });
  it("an unusable session storage gives no override", () => {
    const broken = () => {
      throw new Error("denied");
    };
    assert.equal(workOutReaders("", broken), undefined);
    assert.equal(workOutReaders("?readers=4", broken), 4);
  });
});

describe("repository field", () => {
  // [typed, repository or null]
  const cases = [
    ["o/r", "o/r"],
    ["  o/r  ", "o/r"],
    ["https://github.com/o/r/tree/main", "o/r"],
    ["github.com/o/r", "o/r"],
    ["GitHub.com/o/r/", "o/r"],
    ["git@github.com:o/r.git", "o/r"],
    ["o/r.git", "o/r"],
    ["/o/r/", "o/r"],
    ["o", null],
    ["o/r s", null],
    ["", null],
    ["https://github.com", null],
    ["o/r?x", null],
    ["my_org.x/re-po.rs", "my_org.x/re-po.rs"],
    ["o//r", "o/r"],
  ];
  it("reads owner/name out of what is typed", () => {
    for (const [typed, want] of cases) assert.equal(readRepository(typed), want, typed);
  });

  // [address, path allowed, used]
  const addresses = [
    ["https://x.test/a.png", false, "https://x.test/a.png"],
    ["http://x.test/a.png", false, null],
    ["javascript:alert(1)", true, null],
    ["/logo.svg", true, "/logo.svg"],
    ["/logo.svg", false, null],
    ["//evil.test/x", true, null],
    ["data:image/png;base64,AAAA", true, null],
    ["", true, null],
  ];
  it("an address from data is used only when https, or a path of this origin where allowed", () => {
    for (const [address, allowPath, want] of addresses) assert.equal(safeAddress(address, allowPath), want, address);
  });
});

describe("list cache", () => {
  // A Cache Storage of plain maps, and a clock the cases move.
  let now;
  let store;
  beforeEach(() => {
    now = 1_000_000;
    store = new Map();
    globalThis.caches = {
      open: async (name) => {
        if (!store.has(name)) store.set(name, new Map());
        const c = store.get(name);
        return {
          match: async (k) => (c.has(k) ? new Response(c.get(k)) : undefined),
          put: async (k, res) => c.set(k, await res.text()),
        };
      },
    };
    Date.now = () => now;
  });
  const key = "https://jeq.invalid/meta/o/r";
  const put = (at, items) => store.set("c", new Map([[key, JSON.stringify({ at, items })]]));
  const producer = (result) => {
    const calls = [];
    const run = async () => {
      calls.push(1);
      if (result instanceof Error) throw result;
      return result;
    };
    run.calls = calls;
    return run;
  };

  // [name, stored {age, items} or null, count, producer answer, answer or error, producer called]
  const cases = [
    ["fresh and enough", { age: 59_000, items: [1, 2, 3] }, 2, [9], [1, 2], false],
    ["stale by age", { age: 61_000, items: [1, 2] }, 1, [7, 8], [7], true],
    ["too few items is never fresh", { age: 0, items: [1] }, 2, [4, 5, 6], [4, 5], true],
    ["refresh fails: the stale entry, however old", { age: 10_000_000, items: [1, 2, 3] }, 2, new Error("GitHub returned 500"), [1, 2], true],
    ["refresh fails with nothing stored", null, 1, new Error("GitHub returned 500"), "GitHub returned 500", true],
    ["nothing stored", null, 2, [1, 2, 3], [1, 2], true],
  ];
  for (const [name, stored, count, answer, want, called] of cases) {
    it(name, async () => {
      if (stored) put(now - stored.age, stored.items);
      const p = producer(answer);
      if (typeof want === "string") await assert.rejects(freshList("c", key, count, p), new RegExp(want));
      else assert.deepEqual(await freshList("c", key, count, p), want);
      assert.equal(p.calls.length > 0, called);
      if (called && !(answer instanceof Error)) assert.deepEqual(JSON.parse(store.get("c").get(key)), { at: now, items: answer });
    });
  }

  it("an unreadable entry or a cache that cannot open counts as none", async () => {
    store.set("c", new Map([[key, "{not json"]]));
    assert.deepEqual(await freshList("c", key, 1, producer([5])), [5]);
    globalThis.caches = { open: async () => Promise.reject(new Error("denied")) };
    assert.deepEqual(await freshList("c", key, 1, producer([6])), [6]);
  });
});
