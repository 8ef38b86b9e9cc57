// Level L4: the declared types in scope, the most used first.
import type { DatasetType } from "../dataset";
import { LevelHead } from "./Heading";
import { LevelTable } from "./Table";
import { LEVEL_TEXTS, fieldsText, typeRows, typesFooter } from "./model";

export function TypesView({ types, focus }: { types: DatasetType[]; focus: string | null }) {
  const rows = typeRows(types, focus);
  return (
    <section className="l-types">
      <LevelHead title="Types" intro={LEVEL_TEXTS.types} />
      <LevelTable name="types" code heads={["type", "kind", "crate", "used in", "fields"]}>
        {rows.length === 0 ? (
          <tr>
            <td colSpan={5} className="l-none">
              No types in scope.
            </td>
          </tr>
        ) : (
          rows.map(({ item: t, marked }) => (
            <tr key={t.id} className={marked ? "l-found" : undefined} data-jeq={marked ? "found" : undefined} data-id={t.id}>
              <td>
                <b>{t.name}</b>
              </td>
              <td className="l-faint">{t.k}</td>
              <td className="l-accent">{t.pkg ?? ""}</td>
              <td>{t.uses === 0 ? <span className="l-faint">0</span> : t.uses.toLocaleString()}</td>
              <td className="l-faint">{fieldsText(t.fields)}</td>
            </tr>
          ))
        )}
      </LevelTable>
      <p className="l-footer">{typesFooter(types.length)}</p>
    </section>
  );
}
