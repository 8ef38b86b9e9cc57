// A read-only, numbered excerpt of source with one line and its columns
// marked and the finding's note under them.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { highlight, highlighter, loadHighlighter } from "./highlight";
import { dedent, shownColumns, splitHighlighted } from "./quote";

export interface Mark {
  line: number;
  col?: [number, number];
  note?: string;
}

export interface CodeQuoteProps {
  lines: string[];
  first: number;
  mark: Mark | null;
  language?: string;
  maxHeight: number;
}

export function CodeQuote({ lines, first, mark, language = "rust", maxHeight }: CodeQuoteProps) {
  const [hljs, setHljs] = useState(highlighter);
  useEffect(() => {
    if (hljs) return;
    let live = true;
    void loadHighlighter().then((h) => live && h && setHljs(h));
    return () => {
      live = false;
    };
  }, [hljs]);

  const shown = useMemo(() => dedent(lines), [lines]);
  // Markup only ever comes from the highlighter's escaped output; without it
  // the lines are set as text.
  const marked = useMemo(() => {
    if (!hljs) return null;
    const html = highlight(hljs, shown.lines.join("\n"), language);
    if (html === null) return null;
    const split = splitHighlighted(html);
    return split.length === shown.lines.length ? split : null;
  }, [hljs, shown, language]);

  const last = first + lines.length - 1;
  const gutter = `calc(${String(Math.max(1, last)).length}ch + 22px)`;
  const markAt = mark ? mark.line - first : -1;
  const columns = mark && markAt >= 0 && markAt < lines.length ? shownColumns(lines[markAt], mark.col, shown.depth) : null;

  const box = useRef<HTMLDivElement>(null);
  const markRow = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const b = box.current;
    const row = markRow.current;
    if (!b || !row || b.scrollHeight <= b.clientHeight) return;
    const top = row.getBoundingClientRect().top - b.getBoundingClientRect().top;
    b.scrollTop = Math.max(0, b.scrollTop + top - (b.clientHeight - row.offsetHeight) / 2);
  }, [first, lines.length, mark?.line, marked]);

  return (
    <div className="jeq-code" ref={box} style={{ maxHeight: `${maxHeight}px` }} data-jeq="quote" data-highlighted={marked ? "true" : "false"}>
      <div className="jeq-code-body">
        {shown.lines.map((text, i) => {
          const n = first + i;
          const isMark = i === markAt;
          const html = marked?.[i];
          return (
            <div key={n} className="jeq-code-group">
              <div className="jeq-code-line" data-line={n} data-marked={isMark ? "true" : undefined} ref={isMark ? markRow : undefined}>
                <span className="jeq-code-no" style={{ width: gutter }}>
                  {n}
                </span>
                <span className="jeq-code-text">
                  {isMark && columns && (
                    <span className="jeq-code-cols" data-jeq="cols" data-from={columns[0]} data-to={columns[1]} style={{ left: `${columns[0]}ch`, width: `${columns[1] - columns[0]}ch` }} />
                  )}
                  {html !== undefined && html !== "" ? <span dangerouslySetInnerHTML={{ __html: html }} /> : text === "" ? " " : text}
                </span>
              </div>
              {isMark && mark?.note !== undefined && (
                <div className="jeq-code-line jeq-code-note" data-jeq="note">
                  <span className="jeq-code-no" style={{ width: gutter }} />
                  <span className="jeq-code-text">
                    {columns && (
                      <>
                        {" ".repeat(columns[0])}
                        <span className="jeq-code-caret">{"^".repeat(columns[1] - columns[0])}</span>{" "}
                      </>
                    )}
                    <span className="jeq-code-what">{mark.note}</span>
                  </span>
                </div>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
