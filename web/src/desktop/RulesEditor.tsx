import { useCallback, useEffect, useRef, useState } from "react";
import { inShell, invoke } from "../bridge";
import { CATEGORIES } from "../categories";
import type { InForce, Moved, Origin } from "../records";

const ORIGINS: Record<Origin, string> = {
  project: "jeq.json · this project",
  global: "your settings",
  env: "an environment variable",
  default: "default",
};

type Field = "enabled" | "weight" | "free" | "full";
type NumberField = Exclude<Field, "enabled">;
const NUMBERS: NumberField[] = ["weight", "free", "full"];

// The five known categories first, then the others in the order of their first rule.
function sections(rules: InForce[]): [string, InForce[]][] {
  const by = new Map<string, InForce[]>();
  for (const r of rules) by.set(r.category, [...(by.get(r.category) ?? []), r]);
  const known = CATEGORIES.filter((c) => by.has(c));
  const others = [...by.keys()].filter((c) => !(CATEGORIES as readonly string[]).includes(c));
  return [...known, ...others].map((c) => [c, by.get(c) ?? []]);
}

type Save = (rule: string, field: Field, value: boolean | number) => Promise<boolean>;

export function RulesEditor({ path, onSaved }: { path: string; onSaved: () => void }) {
  const shell = inShell();
  const [rules, setRules] = useState<InForce[] | null>(null);
  const [moves, setMoves] = useState<Record<string, Moved>>({});
  const [saving, setSaving] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The state alone would let two saves started in one event both run.
  const busy = useRef(false);

  useEffect(() => {
    if (!shell) return;
    let live = true;
    invoke("rules_in_force", { path }).then(
      (list) => live && setRules(list),
      (e) => live && setError(String(e)),
    );
    return () => {
      live = false;
    };
  }, [path, shell]);

  const save: Save = useCallback(
    async (rule, field, value) => {
      if (busy.current) return false;
      busy.current = true;
      setSaving(rule);
      setError(null);
      try {
        let moved: Moved | null;
        try {
          moved = await invoke("set_rule", { path, rule, field, value });
        } catch (e) {
          setError(String(e));
          return false;
        }
        if (moved === null) {
          setError("Changing a rule needs the desktop build.");
          return false;
        }
        const answer = moved;
        setMoves((m) => ({ ...m, [rule]: answer }));
        setRules((list) => list?.map((r) => (r.name === rule ? { ...r, [field]: value, origin: "project" } : r)) ?? null);
        onSaved();
        try {
          setRules(await invoke("rules_in_force", { path }));
        } catch (e) {
          setError(`Saved to jeq.json, but could not read the rules again: ${String(e)}`);
        }
        return true;
      } finally {
        busy.current = false;
        setSaving(null);
      }
    },
    [path, onSaved],
  );

  if (!shell)
    return (
      <div className="rules-editor">
        <p className="rules-outside">Reading and changing rules needs the desktop build.</p>
      </div>
    );

  return (
    <div className="rules-editor">
      <h2 className="rules-head">Rules</h2>
      <p className="rules-intro">
        Say what matters here. Changes are saved to this project’s jeq.json. You can tighten a rule or loosen it; every change says which way it went.
      </p>
      <p className="rules-intro">
        Weight is the most a rule can deduct. At or below free it costs nothing; at full it costs the whole weight. Numbers save when you leave the field or press Enter.
      </p>
      {error !== null && (
        <p className="rules-error" role="alert">
          {error}
        </p>
      )}
      {rules === null && error === null && <p className="rules-reading">reading rules…</p>}
      {rules !== null &&
        sections(rules).map(([category, list]) => (
          <section key={category} className="rules-category" data-category={category}>
            <h3 className="rules-category-head">{category}</h3>
            {list.map((r) => (
              <RuleItem key={r.name} rule={r} moved={moves[r.name]} saving={saving} save={save} />
            ))}
          </section>
        ))}
    </div>
  );
}

function RuleItem({ rule, moved, saving, save }: { rule: InForce; moved: Moved | undefined; saving: string | null; save: Save }) {
  const params = Object.entries(rule.params ?? {});
  const disabled = saving !== null;
  return (
    <article className={rule.origin === "project" ? "rule-item rule-project" : "rule-item"} data-rule={rule.name}>
      <div className="rule-item-head">
        <span className="rule-name">{rule.name}</span>
        <span className="rule-language">{rule.language}</span>
        <span className={rule.origin === "default" ? "rule-origin origin-default" : "rule-origin"}>{ORIGINS[rule.origin] ?? rule.origin}</span>
      </div>
      <p className="rule-describes">{rule.describes}</p>
      <div className="rule-controls">
        <button
          type="button"
          role="switch"
          aria-checked={rule.enabled}
          aria-label={`${rule.name} enabled`}
          className={rule.enabled ? "rule-switch switch-on" : "rule-switch switch-off"}
          disabled={disabled}
          onClick={() => save(rule.name, "enabled", !rule.enabled)}
        >
          {rule.enabled ? "on" : "off"}
        </button>
        {NUMBERS.map((field) => (
          <NumberInput key={field} rule={rule.name} field={field} value={rule[field]} moved={moved} disabled={disabled} save={save} />
        ))}
      </div>
      {params.length > 0 && <p className="rule-params">{params.map(([name, value]) => `${name}: ${value}`).join(" · ")}</p>}
      <p className="rule-remedy">{rule.remedy}</p>
      <div className="rule-status" aria-live="polite">
        {saving === rule.name ? (
          <p className="rule-saving">saving…</p>
        ) : moved === undefined ? null : moved.changes.length === 0 ? (
          <p className="change-none">saved · the effective rule is unchanged</p>
        ) : (
          moved.changes.map((c, i) => (
            <p key={i} className={`rule-change change-${c.direction}`}>
              {`${c.direction} · ${c.field}: `}
              <code>{c.before}</code>
              {" → "}
              <code>{c.after}</code>
              {` · ${c.why}`}
            </p>
          ))
        )}
      </div>
    </article>
  );
}

const NOT_A_NUMBER = "Enter a number. Nothing was saved.";

interface NumberProps {
  rule: string;
  field: NumberField;
  value: number;
  // The rule's last saved answer: each new one is a save that went through.
  moved: Moved | undefined;
  disabled: boolean;
  save: Save;
}

function NumberInput({ rule, field, value, moved, disabled, save }: NumberProps) {
  const [text, setText] = useState(String(value));
  const [error, setError] = useState<string | null>(null);
  // The field follows the rule when its value changes from outside.
  const [shown, setShown] = useState(value);
  if (shown !== value) {
    setShown(value);
    setText(String(value));
  }
  // A later save of the rule that went through answers the field's complaint.
  const [answered, setAnswered] = useState(moved);
  if (answered !== moved) {
    setAnswered(moved);
    setError(null);
  }
  const id = `rule-${rule}-${field}`;

  const commit = async () => {
    const typed = text.trim();
    const number = Number(typed);
    if (typed === "" || !Number.isFinite(number)) {
      setError(NOT_A_NUMBER);
      setText(String(value));
      return;
    }
    if (number === value) return;
    if (!(await save(rule, field, number))) setText(String(value));
  };

  return (
    <span className="rule-field">
      <label htmlFor={id}>{field}</label>
      <input
        id={id}
        type="text"
        inputMode="decimal"
        value={text}
        disabled={disabled}
        aria-invalid={error !== null}
        aria-describedby={error !== null ? `${id}-error` : undefined}
        onChange={(e) => {
          setText(e.target.value);
          setError(null);
        }}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
      {error !== null && (
        <span className="field-error" id={`${id}-error`}>
          {error}
        </span>
      )}
    </span>
  );
}
