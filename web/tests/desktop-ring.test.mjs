import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { mountRig } from "./mount.mjs";

// Each ring of window.__rings is drawn with its props; window.__set replaces them.
const r = mountRig(`
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { DesktopScoreRing, type DesktopScoreRingProps } from "@src/desktop/DesktopScoreRing";
import "@src/fonts.css";
import "@src/palette.css";
import "@src/style.css";
declare global { interface Window { __rings: DesktopScoreRingProps[]; __set: (rings: DesktopScoreRingProps[]) => void } }
function Rings() {
  const [rings, set] = useState(window.__rings ?? []);
  window.__set = set;
  return <>{rings.map((p, i) => <div key={i} className="case" style={{ color: "rgb(1, 2, 3)" }}><DesktopScoreRing {...p} /></div>)}</>;
}
createRoot(document.getElementById("root")!).render(<Rings />);
`);
before(() => r.start());
after(r.stop);

async function open(rings, options = {}) {
  const page = await r.open({ init: `window.__rings = ${JSON.stringify(rings)}`, ...options });
  await page.locator(".dring").first().waitFor();
  return page;
}

const read = (page) =>
  page.locator(".dring").evaluateAll((svgs) =>
    svgs.map((svg) => {
      const arc = svg.querySelector(".dring-arc");
      const text = svg.querySelector(".dring-number");
      return {
        size: svg.getBoundingClientRect().width,
        number: text?.textContent ?? null,
        squeezed: text?.getAttribute("textLength") ?? null,
        dash: arc?.getAttribute("stroke-dasharray") ?? null,
        offset: arc?.getAttribute("stroke-dashoffset") ?? null,
        colour: arc ? getComputedStyle(arc).stroke : null,
      };
    }),
  );

const LIGHT = { green: "rgb(46, 125, 91)", yellow: "rgb(224, 167, 46)", red: "rgb(192, 59, 46)" };
const DARK = { green: "rgb(63, 165, 116)", yellow: "rgb(237, 190, 82)", red: "rgb(224, 89, 74)" };

describe("desktop score ring", () => {
  // [score, tone, number, squeezed, dash offset]
  const cases = [
    [100, "green", "100", "33", "0.00"],
    [80, "green", "80", null, "35.19"],
    [79.6, "yellow", "80", null, "35.89"],
    [60, "yellow", "60", null, "70.37"],
    [59.9, "red", "60", null, "70.55"],
    [34, "red", "34", null, "116.11"],
    [0, "red", "0", null, "175.93"],
    [140, "green", "140", "33", "0.00"],
    [-5, "red", "-5", null, "175.93"],
  ];
  for (const [scheme, colours] of [["light", LIGHT], ["dark", DARK]]) {
    it(`tones on the raw score, squeezes three digits, arcs a share of the circle (${scheme})`, async () => {
      const page = await open(cases.map(([score]) => ({ score })), { scheme });
      const got = await read(page);
      for (const [i, [score, tone, number, squeezed, offset]] of cases.entries())
        assert.deepEqual(got[i], { size: 62, number, squeezed, dash: "175.9", offset, colour: colours[tone] }, `score ${score}`);
      const geometry = await page.locator(".dring").first().evaluate((svg) => [svg.getAttribute("viewBox"), ...[...svg.querySelectorAll("circle")].map((c) => [c.getAttribute("r"), c.getAttribute("stroke-width")])]);
      assert.deepEqual(geometry, ["0 0 62 62", ["28", null], ["28", "4"], ["28", "4"]]);
      assert.deepEqual(page.errors, []);
    });
  }

  it("without a score draws no arc and no number; the small one can drop the number and take the text colour", async () => {
    const page = await open([{ score: null }, { score: 70, size: 28, number: false, ink: true }]);
    const [none, small] = await read(page);
    assert.deepEqual(none, { size: 62, number: null, squeezed: null, dash: null, offset: null, colour: null });
    assert.deepEqual(small, { size: 28, number: null, squeezed: null, dash: "175.9", offset: "52.78", colour: "rgb(1, 2, 3)" });
  });

  // [reduced motion, duration prop, expected transitions of the arc]
  const motions = [
    ["no-preference", undefined, [["stroke-dashoffset", 620]]],
    ["no-preference", 250, [["stroke-dashoffset", 250]]],
    ["reduce", undefined, []],
  ];
  for (const [reducedMotion, duration, expected] of motions) {
    it(`a change moves the arc (motion ${reducedMotion}, duration ${duration ?? "default"})`, async () => {
      const page = await open([{ score: 40, duration }], { reducedMotion });
      const moving = await page.evaluate(async (d) => {
        window.__set([{ score: 90, duration: d }]);
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const arc = document.querySelector(".dring-arc");
        return arc.getAnimations().filter((a) => a.transitionProperty === "stroke-dashoffset").map((a) => [a.transitionProperty, a.effect.getTiming().duration]);
      }, duration);
      assert.deepEqual(moving, expected);
      const [ring] = await read(page);
      assert.deepEqual([ring.number, ring.offset], ["90", "17.59"]);
    });
  }
});
