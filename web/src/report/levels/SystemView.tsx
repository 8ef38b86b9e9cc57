// Level L1: the programs the code can start and the variables it reads.
import type { DatasetEffect } from "../dataset";
import { LevelHead } from "./Heading";
import { LevelTable } from "./Table";
import { LEVEL_TEXTS, envChips, nameSource, processRows, type ProcessRow } from "./model";

const DYNAMIC = "<dynamic>";

function HowNamed({ row }: { row: ProcessRow }) {
  const how = nameSource(row.first);
  switch (how.via) {
    case "env":
      return (
        <>
          <span className="l-accent">{`${how.src}()`}</span> <span className="l-faint">←</span> <span className="l-red">{`$${how.variable}`}</span>
        </>
      );
    case "fn":
      return (
        <>
          <span className="l-faint">from</span> {`${how.src}()`}
        </>
      );
    default:
      return <span className="l-faint">{how.via}</span>;
  }
}

export function SystemView({ effects }: { effects: DatasetEffect[] }) {
  const rows = processRows(effects);
  const vars = envChips(effects);
  return (
    <section className="l-system">
      <LevelHead title={LEVEL_TEXTS.system.heading} intro={LEVEL_TEXTS.system.intro} />
      <h3 className="l-section">Processes it can start</h3>
      <LevelTable name="processes" heads={["target", "sites", "how the name is decided", "first site"]}>
        {rows.map((row) => (
          <tr key={row.to}>
            <td>{row.to === DYNAMIC ? <span className="l-faint">{row.to}</span> : <b>{row.to}</b>}</td>
            <td>{row.sites.toLocaleString()}</td>
            <td>
              <HowNamed row={row} />
            </td>
            <td className="l-faint l-nowrap">{`${row.first.file}:${row.first.line}`}</td>
          </tr>
        ))}
      </LevelTable>
      <h3 className="l-section">Environment variables read</h3>
      <div className="l-chips" data-jeq="variables">
        {vars.map((v) => (
          <span key={v.name} className="l-chip" data-tone={v.name === DYNAMIC ? "soft" : "accent"}>
            {`${v.name} ${v.reads.toLocaleString()}`}
          </span>
        ))}
      </div>
    </section>
  );
}
