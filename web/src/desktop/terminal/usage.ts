// What the usage badge says about one plan-usage reading.
import type { Usage, UsageWindow } from "../../records";

export const PROVIDER_NAMES: Record<string, string> = {
  claude: "Claude",
  codex: "Codex",
  grok: "Grok",
  kimi: "Kimi",
  gemini: "Gemini",
};

export function providerName(provider: string): string {
  return PROVIDER_NAMES[provider] ?? provider;
}

export function sourceLabel(source: string): string {
  return source === "cache" ? "Cached" : source === "status_line" ? "Status line" : "Last reading";
}

// A reading from before the window's reset says nothing about it now.
export function valueOf(window: UsageWindow, now: number): number | null {
  if (window.resets_at !== null && window.resets_at <= now) return null;
  const p = window.used_percent;
  return typeof p === "number" && Number.isFinite(p) && p >= 0 && p <= 100 ? p : null;
}

export function headline(usage: Usage, now: number): { window: UsageWindow; value: number } | null {
  let best: { window: UsageWindow; value: number } | null = null;
  for (const window of usage.windows) {
    const value = valueOf(window, now);
    if (value !== null && (best === null || value > best.value)) best = { window, value };
  }
  return best;
}

export function percentText(value: number): string {
  return `${String(Math.round(value * 10) / 10)}%`;
}

export function duration(seconds: number): string {
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  if (minutes < 60) return `${minutes}m`;
  if (minutes < 24 * 60) {
    const m = minutes % 60;
    return `${Math.floor(minutes / 60)}h${m ? ` ${m}m` : ""}`;
  }
  const hours = Math.floor(minutes / 60);
  const h = hours % 24;
  return `${Math.floor(hours / 24)}d${h ? ` ${h}h` : ""}`;
}

export function age(usage: Usage, now: number): number | null {
  return usage.observed_at === null ? null : Math.max(0, now - usage.observed_at);
}

// The line under the header, or none.
export function ageLine(usage: Usage, now: number): string | null {
  const a = age(usage, now);
  if (usage.source === "unavailable" || a === null) return null;
  return `${sourceLabel(usage.source)} · ${a < 60 ? "just now" : `${duration(a)} ago`}`;
}

export function resetLine(window: UsageWindow, now: number): string {
  if (window.resets_at === null) return "Reset time unavailable";
  if (window.resets_at <= now) return "Reset since last reading";
  return `Resets in ${duration(window.resets_at - now)}`;
}

export function triggerName(usage: Usage, now: number): string {
  const top = headline(usage, now);
  const base = `${providerName(usage.provider)} plan usage`;
  return top ? `${base}: ${percentText(top.value)} ${top.window.label}` : base;
}
