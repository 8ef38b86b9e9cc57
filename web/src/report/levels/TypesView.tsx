// Level L4: the declared types in scope, the most used first.
import type { DatasetType } from "../dataset";
import { LevelHead } from "./Heading";
import { LEVEL_TEXTS, fieldsText, typeRows, typesFooter } from "./model";

export function TypesView({ types, focus }: { types: DatasetType[]; focus: string | null }) {
  const rows = typeRows(types, focus);
  return (
    <section className="l-types">
      <LevelHead title="Types" intro={LEVEL_TEXTS.types} />
      <div className="l-scroll">
        <table className="l-table l-code" data-jeq="types">
          <thead>
            <tr>
              <th>type</th>
              <th>kind</th>
              <th>crate</th>
              <th>used in</th>
              <th>fields</th>
            </tr>
          </thead>
          <tbody>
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
          </tbody>
        </table>
      </div>
      <p className="l-footer">{typesFooter(types.length)}</p>
    </section>
  );
}
