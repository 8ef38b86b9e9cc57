// Level L5: the notable functions in scope, each with the crates that own
// the types of its signature.
import type { DatasetFunction } from "../dataset";
import { kindLabel } from "./EffectBadges";
import { LevelHead } from "./Heading";
import { functionCards, functionsFooter, functionsIntro, partRows, signature } from "./model";

function Owner({ owner }: { owner: string | null }) {
  if (owner === "~") return <span className="l-yellow">ambiguous</span>;
  if (owner === null) return <span className="l-faint">—</span>;
  return <span className="l-accent">{owner}</span>;
}

function FunctionCard({ fn, marked }: { fn: DatasetFunction; marked: boolean }) {
  return (
    <article className="l-fn" data-jeq={marked ? "found" : undefined} data-id={fn.id}>
      <div className="l-fn-top">
        <span className="l-fn-name">{fn.name}</span>
        {fn.eff.map((k) => (
          <span key={k} className="l-chip" data-tone="accent" data-kind={k}>
            {kindLabel(k)}
          </span>
        ))}
        <span className="l-fn-file l-faint">{fn.file ?? ""}</span>
      </div>
      <code className="l-sig">{signature(fn)}</code>
      <div className="l-parts">
        {partRows(fn).map((row, i) => (
          <div key={i} className="l-part" data-kind={row.kind}>
            <span className={row.kind === "slot" ? "l-soft" : "l-faint l-nested"}>{row.label}</span>
            <span>{row.type}</span>
            <Owner owner={row.owner} />
          </div>
        ))}
      </div>
    </article>
  );
}

export function FunctionsView({ functions, focus, notable, total }: { functions: DatasetFunction[]; focus: string | null; notable: number; total: number }) {
  const cards = functionCards(functions, focus);
  return (
    <section className="l-functions">
      <LevelHead title="Functions" intro={functionsIntro(notable, total)} />
      {cards.length === 0 ? (
        <div className="r-box">No notable functions in scope.</div>
      ) : (
        <div className="l-fns">
          {cards.map(({ item, marked }) => (
            <FunctionCard key={item.id} fn={item} marked={marked} />
          ))}
        </div>
      )}
      <p className="l-footer">{functionsFooter(functions.length)}</p>
    </section>
  );
}
