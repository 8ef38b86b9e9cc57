// The chosen theme lives in the settings; the local-storage copy only lets
// the first paint be right (public/theme.js reads it).
export const THEME_KEY = "jeq-theme";

export function applyTheme(theme: string): void {
  const root = document.documentElement;
  try {
    if (theme === "light" || theme === "dark") {
      root.setAttribute("data-theme", theme);
      window.localStorage.setItem(THEME_KEY, theme);
    } else {
      root.removeAttribute("data-theme");
      window.localStorage.removeItem(THEME_KEY);
    }
  } catch {
    // Storage may be unavailable; the attribute is what matters now.
  }
}
