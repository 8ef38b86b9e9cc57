// The first screen: greet in the user's language, pick a theme, offer to
// register the MCP endpoint with the agents found here, say where the
// preferences live. Finishing saves the settings as onboarded.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { invoke } from "../bridge";
import type { Agent, Configured, Serving, Settings } from "../records";
import { applyTheme } from "../theme";
import { DesktopScoreRing } from "./DesktopScoreRing";
import { PageFrame } from "./Frame";
import { LANGUAGES, languageOf, preferredLanguage, type Language } from "./languages";
import { CHANGE_MS, RING_COUNT, RingDance, randomScore, type DanceState } from "./ringDance";
import "./OnboardingWalkthrough.css";

export const DOCS_URL = "https://jeq.dev/docs";
export const DEFAULT_HOME = "~/.config/jeq";
const STEPS = 4;

const THEMES = [
  { theme: "system", label: "match the system" },
  { theme: "light", label: "light" },
  { theme: "dark", label: "dark" },
] as const;

function useMedia(query: string): boolean {
  return useSyncExternalStore(
    (changed) => {
      const list = window.matchMedia(query);
      list.addEventListener("change", changed);
      return () => list.removeEventListener("change", changed);
    },
    () => window.matchMedia(query).matches,
  );
}

// Every old entry first, then each newly registered command once.
function union(old: readonly string[], added: readonly string[]): string[] {
  const out = [...old];
  for (const c of added) if (!out.includes(c)) out.push(c);
  return out;
}

export function OnboardingWalkthrough({ onDone }: { onDone: () => void }) {
  const [settings, setSettings] = useState<Settings | null>(null);
  const [agents, setAgents] = useState<Agent[] | null>(null);
  const [configHome, setConfigHome] = useState<string | null>(null);
  const [mcp, setMcp] = useState<Serving | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [results, setResults] = useState<Configured[] | null>(null);
  const [configuring, setConfiguring] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const [language, setLanguage] = useState<Language>(() => preferredLanguage(navigator.languages ?? []));
  const [step, setStep] = useState(0);
  const registered = useRef(false);
  const wide = useMedia("(min-width: 860px)");

  useEffect(() => {
    invoke("settings", {}).then(
      (s) => {
        setSettings(s);
        if (typeof s.language === "string") setLanguage(languageOf(s.language));
      },
      () => {},
    );
    invoke("local_agents", {}).then(setAgents, () => setAgents([]));
    invoke("config_home", {}).then(setConfigHome, () => {});
    invoke("mcp_state", {}).then(setMcp, () => {});
  }, []);

  const offered = (agents ?? []).filter((a) => a.path);

  const chooseLanguage = (l: Language) => {
    setLanguage(l);
    setSettings((s) => s && { ...s, language: l.code });
  };

  const chooseTheme = (theme: string) => {
    applyTheme(theme);
    setSettings((s) => s && { ...s, theme });
  };

  const toggle = (command: string) =>
    setSelected((old) => {
      const next = new Set(old);
      if (!next.delete(command)) next.add(command);
      return next;
    });

  // Answers whether every registration worked.
  const register = async (): Promise<boolean> => {
    registered.current = true;
    setConfiguring(true);
    const commands = offered.filter((a) => selected.has(a.command)).map((a) => a.command);
    let got: Configured[];
    try {
      got = await invoke("configure_mcp", { commands });
      const ok = got.filter((r) => r.ok).map((r) => r.command);
      setSettings((s) => s && { ...s, mcp: union(s.mcp, ok) });
    } catch (e) {
      got = [{ command: "", ok: false, said: String(e), ran: "" }];
    }
    setResults(got);
    setConfiguring(false);
    return got.every((r) => r.ok);
  };

  const finish = async () => {
    setFinishing(true);
    if (settings) await invoke("save_settings", { settings: { ...settings, onboarded: true } }).catch(() => {});
    onDone();
  };

  const next = async () => {
    if (step === STEPS - 1) return finish();
    if (step === 2 && selected.size > 0 && !registered.current && !(await register())) return;
    setStep((s) => Math.min(STEPS - 1, s + 1));
  };

  const titles = [language.greeting, "pick a theme", "your agents", "customize how jeq finds issues"];
  const theme = settings?.theme ?? "system";
  const mark = (command: string) => {
    if (configuring && selected.has(command)) return <span className="agent-spinner" aria-label="registering" />;
    const r = results?.find((x) => x.command === command);
    if (!r) return null;
    return r.ok ? <span className="agent-mark agent-ok" aria-label="registered">✓</span> : <span className="agent-mark agent-failed" aria-label="failed">✗</span>;
  };

  const bodies = [
    <>
      <p className="onboarding-intro" lang={language.code} dir={language.rtl ? "rtl" : "ltr"}>
        {language.intro}
      </p>
      <div className="choices languages">
        {LANGUAGES.map((l) => (
          <button key={l.code} type="button" className="choice" lang={l.code} aria-pressed={l.code === language.code} onClick={() => chooseLanguage(l)}>
            {l.name}
          </button>
        ))}
      </div>
    </>,
    <div className="choices">
      {THEMES.map((t) => (
        <button key={t.theme} type="button" className="choice" aria-pressed={t.theme === theme} onClick={() => chooseTheme(t.theme)}>
          {t.label}
        </button>
      ))}
    </div>,
    agents === null ? (
      <p className="onboarding-soft">looking…</p>
    ) : offered.length === 0 ? (
      <p>No coding agents found on your PATH. jeq works perfectly well without one; it can just say more when there is one to talk to.</p>
    ) : (
      <>
        <p>We detected these CLIs on this computer. Select which one we should configure for MCP.</p>
        <div className="choices">
          {offered.map((a) => (
            <button key={a.command} type="button" className="choice agent-toggle" data-command={a.command} title={a.path ?? ""} aria-pressed={selected.has(a.command)} onClick={() => toggle(a.command)}>
              {a.label}
              {mark(a.command)}
            </button>
          ))}
        </div>
        {mcp && !mcp.running && mcp.trouble && <p className="mcp-trouble">{mcp.trouble}</p>}
        {results && (
          <ul className="agent-results">
            {results.map((r, i) => (
              <li key={i} className="agent-result">
                <span className={r.ok ? "result-ok" : "result-failed"}>{r.ok ? "✓" : "✗"}</span> <span className="result-command">{r.command}</span>{" "}
                <span className="result-said">{r.said}</span>
                {r.ran && <code className="result-ran">{r.ran}</code>}
              </li>
            ))}
          </ul>
        )}
        <p className="onboarding-soft">The MCP server is 100% local and works offline. It’s for your agents to communicate with, to see and interact with our observability tools.</p>
      </>
    ),
    <>
      <p>
        We store your preferences in <code>{configHome ?? DEFAULT_HOME}</code>.
      </p>
      <p>
        Default scoring rules can be overridden when a project has a <code>jeq.json</code> file at the root. For documentation on how to customize it check out the{" "}
        <a href={DOCS_URL} target="_blank" rel="noreferrer">
          docs
        </a>
        .
      </p>
    </>,
  ];

  return (
    <PageFrame centred>
      <div className="onboarding">
        <section className="onboarding-card" aria-labelledby="onboarding-title">
          <p className="onboarding-step">{`step ${step + 1} of ${STEPS}`}</p>
          <h1 id="onboarding-title" className="onboarding-title" {...(step === 0 ? { lang: language.code, dir: language.rtl ? "rtl" : "ltr" } : {})}>
            {titles[step]}
          </h1>
          <div className="onboarding-body" data-step={step + 1}>
            {bodies[step]}
          </div>
          <div className="onboarding-actions">
            <button type="button" className="primary-button onboarding-next" disabled={configuring || finishing} onClick={() => void next()}>
              {configuring ? "Loading…" : step === STEPS - 1 ? "Done" : "Next"}
            </button>
            {step > 0 && (
              <button type="button" className="link-button onboarding-back" onClick={() => setStep((s) => Math.max(0, s - 1))}>
                back
              </button>
            )}
          </div>
          <div className="onboarding-bars" aria-hidden="true">
            {Array.from({ length: STEPS }, (_, i) => (
              <span key={i} className={i <= step ? "onboarding-bar bar-done" : "onboarding-bar"} />
            ))}
          </div>
        </section>
        {step === 0 && wide && <RingDecoration />}
      </div>
    </PageFrame>
  );
}

function RingDecoration() {
  const reduced = useMedia("(prefers-reduced-motion: reduce)");
  const [state, setState] = useState<DanceState>(() => ({
    scores: Array.from({ length: RING_COUNT }, () => randomScore(Math.random)),
    moving: Array.from({ length: RING_COUNT }, () => false),
  }));
  // Where a restarted dance picks up.
  const latest = useRef(state.scores);

  useEffect(() => {
    if (reduced) return;
    const dance = new RingDance(latest.current, Math.random, (s) => {
      latest.current = s.scores;
      setState(s);
    });
    dance.start();
    return () => dance.stop();
  }, [reduced]);

  return (
    <div className="onboarding-rings" aria-hidden="true">
      {state.scores.map((s, i) => (
        <div key={i} className="onboarding-ring" data-moving={state.moving[i]}>
          <DesktopScoreRing score={s} duration={CHANGE_MS} />
        </div>
      ))}
    </div>
  );
}
