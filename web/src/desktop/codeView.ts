// The code editor, loaded on first use: the editor with its basic language
// registrations only (the rich language services would start workers of
// their own), one same-origin classic worker, and the page's two themes.
import * as monaco from "monaco-editor/editor/editor.api";
import "monaco-editor/features/register.all";
import "monaco-editor/basic-languages/monaco.contribution";
import EditorWorker from "monaco-editor/editor/editor.worker?worker";

export type Monaco = typeof monaco;

declare global {
  interface Window {
    MonacoEnvironment?: { getWorker: (id: string, label: string) => Worker };
  }
}

window.MonacoEnvironment = { getWorker: () => new EditorWorker() };
// Within reach of the console and of the page's tests.
(window as { monaco?: Monaco }).monaco = monaco;

// [palette variable, light value used when the page does not set it]
const PALETTE = {
  comment: ["--color-code-comment", "#9a8c7c"],
  keyword: ["--color-code-keyword", "#9b3d6e"],
  string: ["--color-code-string", "#2e7d5b"],
  number: ["--color-code-number", "#a5651a"],
  type: ["--color-code-type", "#1d6a7a"],
  ink: ["--ink", "#241c17"],
  ground: ["--ground", "#f6f2e7"],
  faint: ["--ink-faint", "#8a7b6d"],
  soft: ["--ink-soft", "#55483f"],
  panel: ["--panel", "#fbf8f0"],
  rule: ["--rule", "#ded2bd"],
} as const;

type Colours = Record<keyof typeof PALETTE, string>;

function hex(rgb: string): string | null {
  const m = rgb.match(/^rgba?\(\s*(\d+)[\s,]+(\d+)[\s,]+(\d+)(?:[\s,/]+([\d.]+))?\s*\)$/);
  if (!m) return null;
  const byte = (n: number) => Math.round(n).toString(16).padStart(2, "0");
  const alpha = m[4] === undefined || Number(m[4]) >= 1 ? "" : byte(Number(m[4]) * 255);
  return `#${byte(+m[1])}${byte(+m[2])}${byte(+m[3])}${alpha}`;
}

// The palette's value of each variable under one colour scheme, resolved by
// the browser so that light-dark() pairs and plain values both work.
function colours(scheme: "light" | "dark"): Colours {
  const probe = document.createElement("span");
  probe.style.colorScheme = scheme;
  probe.style.display = "none";
  document.body.appendChild(probe);
  const root = getComputedStyle(document.documentElement);
  const out = {} as Colours;
  for (const [key, [variable, fallback]] of Object.entries(PALETTE) as [keyof Colours, readonly [string, string]][]) {
    let value: string | null = null;
    if (root.getPropertyValue(variable).trim() !== "") {
      probe.style.color = `var(${variable})`;
      value = hex(getComputedStyle(probe).color);
    }
    out[key] = value ?? fallback;
  }
  probe.remove();
  return out;
}

function define(name: string, base: "vs" | "vs-dark", c: Colours): void {
  const bare = (colour: string) => colour.slice(1, 7);
  monaco.editor.defineTheme(name, {
    base,
    inherit: true,
    rules: [
      { token: "", foreground: bare(c.ink), background: bare(c.ground) },
      { token: "comment", foreground: bare(c.comment) },
      { token: "keyword", foreground: bare(c.keyword) },
      { token: "string", foreground: bare(c.string) },
      { token: "number", foreground: bare(c.number) },
      { token: "type", foreground: bare(c.type) },
      { token: "type.identifier", foreground: bare(c.type) },
      { token: "identifier", foreground: bare(c.ink) },
    ],
    colors: {
      "editor.foreground": c.ink,
      "editor.background": c.ground,
      "editorGutter.background": c.ground,
      "editorLineNumber.foreground": c.faint,
      "editorLineNumber.activeForeground": c.soft,
      "editor.lineHighlightBackground": c.panel,
      "editorWidget.background": c.panel,
      "editorHoverWidget.background": c.panel,
      "editorWidget.border": c.rule,
      "editorHoverWidget.border": c.rule,
      "editor.selectionBackground": c.rule,
      "scrollbarSlider.background": "#00000000",
      "scrollbarSlider.hoverBackground": `${c.faint.slice(0, 7)}8c`,
      "scrollbarSlider.activeBackground": `${c.faint.slice(0, 7)}d9`,
      "scrollbarShadow": "#00000000",
      "editorOverviewRuler.border": "#00000000",
    },
  });
}

define("jeq-light", "vs", colours("light"));
define("jeq-dark", "vs-dark", colours("dark"));

// Font metrics taken before the page's font arrived would be wrong.
document.fonts?.ready.then(() => monaco.editor.remeasureFonts(), () => {});

export { monaco };
