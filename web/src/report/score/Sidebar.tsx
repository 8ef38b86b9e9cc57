// The score level's left column: the score tile, About, Crates and Contributors.
import type { ReactNode } from "react";
import { ScoreRing } from "../../kit/ScoreRing";
import { commitPage } from "../endpoints";
import type { ProfileState } from "../profile";
import { analysisSeconds, analysisTooltip } from "./feed";
import { Bar, RingPlaceholder } from "./Placeholders";
import "./score.css";

const SINCE = "the last scored commit";

function Tile({ title, note, action, children, name }: { title: string; note?: string | null; action?: ReactNode; children: ReactNode; name: string }) {
  return (
    <section className="r-tile" data-jeq={name}>
      <header className="r-tile-head">
        <h2 className="r-tile-title">{title}</h2>
        {note && <span className="r-tile-note">{note}</span>}
        {action}
      </header>
      {children}
    </section>
  );
}

function Row({ glyph, children, name, faint }: { glyph: string; children: ReactNode; name?: string; faint?: boolean }) {
  return (
    <li className="r-about-row" data-jeq={name} data-faint={faint ? "true" : undefined}>
      <span className="r-glyph" aria-hidden="true">
        {glyph}
      </span>
      <span className="r-about-text">{children}</span>
    </li>
  );
}

function started(created: string | undefined): string | null {
  if (!created) return null;
  const when = new Date(created);
  return Number.isNaN(when.getTime()) ? null : when.toLocaleDateString(undefined, { month: "long", year: "numeric" });
}

export function ReportSidebar({ state }: { state: ProfileState }) {
  const { data, metadata, size, shownAt, contributors, view } = state;
  const repo = view.repo;
  const waiting = !data && !state.error;
  const scores = (data?.score?.scores ?? {}) as Record<string, number>;
  const categories = Object.entries(scores);
  const entry = state.viewing >= 0 ? state.timeline[state.viewing] : undefined;
  const since = started(metadata?.created);
  const sha = shownAt !== null ? (state.timeline.find((c) => c.short === shownAt)?.sha ?? shownAt) : null;
  const crates = data ? [...data.packages].sort((a, b) => b.lines - a.lines).slice(0, 6) : [];

  return (
    <aside className="r-sidebar" data-jeq="sidebar">
      <Tile title="Veltmark Score" note={shownAt ? `at ${shownAt}` : null} name="score">
        {categories.length === 0 ? (
          waiting ? (
            <div className="r-rings">
              {Array.from({ length: 5 }, (_, i) => (
                <RingPlaceholder key={i} />
              ))}
            </div>
          ) : (
            <p className="r-tile-empty">Not scored at this commit.</p>
          )
        ) : (
          <div className="r-rings">
            {categories.map(([category, value]) => {
              const delta = entry?.delta?.[category];
              return <ScoreRing key={category} title={category} score={value} delta={typeof delta === "number" ? delta : null} since={delta ? SINCE : null} />;
            })}
          </div>
        )}
      </Tile>

      <Tile title="About" name="about">
        <ul className="r-about">
          <Row glyph="ⓘ" faint>
            This page is not affiliated with the project and is generated automatically from git history.
          </Row>
          {waiting && !metadata && (
            <>
              <Row glyph="◆">
                <Bar width="58%" />
              </Row>
              <Row glyph="§">
                <Bar width="40%" />
              </Row>
              <Row glyph="◷">
                <Bar width="72%" />
              </Row>
            </>
          )}
          {metadata?.language && (
            <Row glyph="◆" name="language">
              Written in <b>{metadata.language}</b>
            </Row>
          )}
          {metadata?.license && (
            <Row glyph="§" name="license">
              Licensed <b>{metadata.license}</b>
            </Row>
          )}
          {metadata && since && typeof metadata.stars === "number" && (
            <Row glyph="◷" name="started">
              Started <b>{since}</b>
              {` · ${metadata.stars.toLocaleString()}${metadata.stars === 1 ? " star" : " stars"}`}
            </Row>
          )}
          {waiting && !size && (
            <Row glyph="≡">
              <Bar width="66%" />
            </Row>
          )}
          {size && (
            <Row glyph="≡" name="size">
              <b>{`${size.packages.toLocaleString()} crates`}</b>
              {` · ${size.files.toLocaleString()} files · ${size.lines.toLocaleString()} lines`}
            </Row>
          )}
          <Row glyph="⟳" name="analysis">
            {"Read at "}
            <a href={commitPage(repo, sha)} target="_blank" rel="noopener noreferrer" data-jeq="read-at">
              {shownAt ?? "head"}
            </a>
            {data?.analysis && typeof data.analysis === "object" && (
              <>
                {" · analyzed in "}
                <b title={analysisTooltip(data.analysis)} data-jeq="seconds">
                  {analysisSeconds(data.analysis)}
                </b>
                s
              </>
            )}
          </Row>
        </ul>
      </Tile>

      {crates.length > 0 && data && (
        <Tile
          title="Crates"
          note={data.packages.length.toLocaleString()}
          name="crates"
          action={
            <button type="button" className="r-tile-action" onClick={() => state.go({ level: "L2" })}>
              See all
            </button>
          }
        >
          <ul className="r-tiles">
            {crates.map((p) => (
              <li key={p.id} className="r-mini" title={p.name}>
                <span className="r-mini-face">{p.name.slice(0, 2)}</span>
                <span className="r-mini-name">{p.name}</span>
              </li>
            ))}
          </ul>
        </Tile>
      )}

      {contributors.length > 0 && (
        <Tile title="Contributors" note={`${contributors.length.toLocaleString()} recently`} name="contributors">
          <ul className="r-tiles">
            {contributors.slice(0, 6).map((name) => (
              <li key={name} className="r-mini" title={name}>
                <span className="r-mini-face r-mini-round">{name.slice(0, 2).toLowerCase()}</span>
                <span className="r-mini-name">{name}</span>
              </li>
            ))}
          </ul>
          <p className="r-tile-aside">Everyone here is someone git history mentioned. A check will mean a person registered with jeq who approved the use of their photograph.</p>
        </Tile>
      )}
    </aside>
  );
}
