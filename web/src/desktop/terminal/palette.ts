// The terminal's colours, read from the page palette as the root element
// resolves it now (its theme attribute or the system's scheme).
import type { ITheme } from "@xterm/xterm";

const NAMES = ["--ground", "--ink", "--ink-faint", "--rule", "--red", "--green", "--yellow", "--brown"] as const;

// A variable holds light-dark(…), which only a colour property resolves.
function resolved(): Record<(typeof NAMES)[number], string> {
  const probe = document.createElement("span");
  probe.style.display = "none";
  document.documentElement.appendChild(probe);
  const out = {} as Record<(typeof NAMES)[number], string>;
  for (const name of NAMES) {
    probe.style.color = `var(${name})`;
    out[name] = getComputedStyle(probe).color;
  }
  probe.remove();
  return out;
}

export function terminalTheme(): ITheme {
  const c = resolved();
  return {
    background: c["--ground"],
    foreground: c["--ink"],
    cursor: c["--ink"],
    cursorAccent: c["--ground"],
    selectionBackground: c["--rule"],
    selectionForeground: c["--ink"],
    black: c["--ground"],
    brightBlack: c["--ink-faint"],
    white: c["--ink"],
    brightWhite: c["--ink"],
    red: c["--red"],
    brightRed: c["--red"],
    green: c["--green"],
    brightGreen: c["--green"],
    yellow: c["--yellow"],
    brightYellow: c["--yellow"],
    blue: c["--brown"],
    brightBlue: c["--brown"],
    magenta: c["--red"],
    brightMagenta: c["--red"],
    cyan: c["--green"],
    brightCyan: c["--green"],
  };
}
