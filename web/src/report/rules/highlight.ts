// The syntax highlighter, fetched on the first quote the page shows and kept
// for the page's life, with the one style block that colours its tokens.
import type { HLJSApi } from "highlight.js";

export const THEME_ID = "jeq-code-theme";

const keyword = "var(--color-code-keyword, var(--brown))";
const comment = "var(--color-code-comment, var(--ink-faint))";
const THEME = `
.jeq-code .hljs-comment, .jeq-code .hljs-quote { color: ${comment}; font-style: italic; }
.jeq-code .hljs-doctag { color: ${comment}; font-weight: 700; }
.jeq-code .hljs-keyword, .jeq-code .hljs-literal, .jeq-code .hljs-section, .jeq-code .hljs-operator { color: ${keyword}; }
.jeq-code .hljs-string, .jeq-code .hljs-regexp, .jeq-code .hljs-addition, .jeq-code .hljs-attribute, .jeq-code .hljs-meta .hljs-string { color: var(--color-code-string, var(--green)); }
.jeq-code .hljs-number, .jeq-code .hljs-bullet { color: var(--color-code-number, var(--yellow)); }
.jeq-code .hljs-type, .jeq-code .hljs-title.class_, .jeq-code .hljs-built_in { color: var(--color-code-type, var(--accent)); }
.jeq-code .hljs-title.function_, .jeq-code .hljs-name { color: var(--color-code-function, var(--ink)); font-weight: 500; }
.jeq-code .hljs-symbol, .jeq-code .hljs-variable, .jeq-code .hljs-template-variable, .jeq-code .hljs-meta { color: ${keyword}; opacity: 0.82; }
.jeq-code .hljs-meta .hljs-string { opacity: 1; }
.jeq-code .hljs-emphasis { font-style: italic; }
.jeq-code .hljs-strong { font-weight: 600; }
`;

let loaded: HLJSApi | null = null;
let loading: Promise<HLJSApi | null> | null = null;

export function highlighter(): HLJSApi | null {
  return loaded;
}

// A failed load answers none and stays failed: the quotes keep plain text.
export function loadHighlighter(): Promise<HLJSApi | null> {
  loading ??= (async () => {
    try {
      const [{ default: hljs }, { default: rust }] = await Promise.all([import("highlight.js/lib/core"), import("highlight.js/lib/languages/rust")]);
      hljs.registerLanguage("rust", rust);
      if (!document.getElementById(THEME_ID)) {
        const style = document.createElement("style");
        style.id = THEME_ID;
        style.textContent = THEME;
        document.head.appendChild(style);
      }
      loaded = hljs;
      return hljs;
    } catch {
      return null;
    }
  })();
  return loading;
}

// The escaped markup of the joined lines, or none when the language has no
// grammar or highlighting fails.
export function highlight(hljs: HLJSApi, text: string, language: string): string | null {
  if (!hljs.getLanguage(language)) return null;
  try {
    return hljs.highlight(text, { language, ignoreIllegals: true }).value;
  } catch {
    return null;
  }
}
