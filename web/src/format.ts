// Small text helpers shared by the screens.

// "…/" and the last two segments when the path has more than two.
export function shortPath(path: string): string {
  const segments = path.split("/").filter((s) => s !== "");
  return segments.length > 2 ? `…/${segments.slice(-2).join("/")}` : path;
}

export function lastSegment(path: string): string {
  const segments = path.split("/").filter((s) => s !== "");
  return segments.length ? segments[segments.length - 1] : path;
}

// How long ago a Unix time was, as the browser words it ("5 minutes ago").
export function relativeTime(at: number, now: number = Date.now() / 1000): string {
  const age = Math.max(0, now - at);
  const [unit, size]: [Intl.RelativeTimeFormatUnit, number] =
    age < 3600 ? ["minute", 60] : age < 86400 ? ["hour", 3600] : ["day", 86400];
  const count = Math.max(1, Math.round(age / size));
  try {
    return new Intl.RelativeTimeFormat(undefined, { numeric: "auto" }).format(-count, unit);
  } catch {
    return "";
  }
}

export function count(n: number): string {
  return n.toLocaleString();
}

export function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}

export function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}
