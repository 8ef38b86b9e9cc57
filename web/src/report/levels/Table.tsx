import type { ReactNode } from "react";

// A level's table under its column heads; it scrolls sideways on a narrow page.
export function LevelTable({ name, heads, code, children }: { name: string; heads: string[]; code?: boolean; children: ReactNode }) {
  return (
    <div className="l-scroll">
      <table className={code ? "l-table l-code" : "l-table"} data-jeq={name}>
        <thead>
          <tr>
            {heads.map((head) => (
              <th key={head}>{head}</th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}
