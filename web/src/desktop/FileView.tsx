import { useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../bridge";
import type { Editor, Finding, ReadFile } from "../records";
import { loadCodeView, loadedCodeView } from "./codeLoad";
import type { Monaco } from "./codeView";
import { BINARY, isDark, languageOf, sizeText, span, TOO_BIG, wraps } from "./fileView";
import { firstLine } from "./report";

type CodeEditor = ReturnType<Monaco["editor"]["create"]>;

interface Read {
  key: string;
  answer?: ReadFile;
  error?: string;
}

interface Props {
  root: string;
  path: string;
  findings: Finding[];
  revealLine: number | null;
}

export function FileView({ root, path, findings, revealLine }: Props) {
  const key = `${root}\n${path}`;
  const [code, setCode] = useState<Monaco | null>(loadedCodeView);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [preferences, setPreferences] = useState<Editor | null>(null);
  const [read, setRead] = useState<Read | null>(null);
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<CodeEditor | null>(null);

  // Asked even when loaded: the idle load may have ended since the first render.
  useEffect(() => {
    let live = true;
    loadCodeView().then(
      (m) => live && setCode(m),
      (e) => live && setLoadError(String(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    invoke("editor_settings", { path: root }).then(
      (p) => live && setPreferences(p),
      () => live && setPreferences(null),
    );
    return () => {
      live = false;
    };
  }, [root]);

  // An answer for a file that is no longer the one shown is dropped.
  useEffect(() => {
    let live = true;
    const asked = `${root}\n${path}`;
    invoke("read_file", { root, path }).then(
      (answer) => live && setRead({ key: asked, answer }),
      (e) => live && setRead({ key: asked, error: String(e) }),
    );
    return () => {
      live = false;
    };
  }, [root, path]);

  // One editor for the life of the view; its theme is fixed when it is made.
  useEffect(() => {
    const el = host.current;
    if (!code || !el) return;
    const made = code.editor.create(el, {
      model: null,
      readOnly: true,
      theme: isDark() ? "jeq-dark" : "jeq-light",
      minimap: { enabled: false },
      scrollBeyondLastLine: false,
      fontFamily: getComputedStyle(document.documentElement).getPropertyValue("--font-mono").trim() || "monospace",
      fontSize: 12.5,
      lineHeight: 19,
      renderLineHighlight: "none",
      smoothScrolling: true,
      scrollbar: { verticalScrollbarSize: 11, horizontalScrollbarSize: 11, useShadows: false },
      padding: { top: 10, bottom: 10 },
      guides: { indentation: false },
      occurrencesHighlight: "off",
      renderWhitespace: "none",
      // A read-only editor leaves out marker squiggles unless told otherwise.
      renderValidationDecorations: "on",
    });
    editor.current = made;
    let frame = 0;
    const resized = new ResizeObserver(() => {
      if (frame === 0)
        frame = requestAnimationFrame(() => {
          frame = 0;
          made.layout();
        });
    });
    resized.observe(el);
    return () => {
      resized.disconnect();
      cancelAnimationFrame(frame);
      editor.current = null;
      made.dispose();
    };
  }, [code]);

  const answer = read?.key === key ? read.answer : undefined;
  const text = answer && !answer.too_big && !answer.binary ? (answer.text ?? "") : null;
  const language = useMemo(() => (code ? languageOf(path, code.languages.getLanguages()) : null), [code, path]);
  const wrap = language !== null && wraps(language, preferences);
  const tabSize = preferences?.tab_size ?? 0;

  const ready = code !== null && text !== null && language !== null;

  // The file's one document: kept between visits, its text and language
  // changed only when they differ. The effects below run in this order.
  useEffect(() => {
    const view = editor.current;
    if (!code || !view || text === null || language === null) return;
    const uri = code.Uri.from({ scheme: "jeq", path: `/${path}` });
    let doc = code.editor.getModel(uri);
    if (!doc) doc = code.editor.createModel(text, language, uri);
    else {
      if (doc.getValue() !== text) doc.setValue(text);
      if (doc.getLanguageId() !== language) code.editor.setModelLanguage(doc, language);
    }
    if (tabSize > 0) doc.updateOptions({ tabSize });
    if (view.getModel() !== doc) view.setModel(doc);
    view.updateOptions({ wordWrap: wrap ? "on" : "off" });
    // The host was hidden until now; a reveal needs its real size.
    view.layout();
  }, [code, key, path, text, language, wrap, tabSize]);

  useEffect(() => {
    const doc = editor.current?.getModel();
    if (!code || !ready || !doc) return;
    const lines = doc.getLineCount();
    const markers = findings.flatMap((f) => {
      const at = span(f, (line) => doc.getLineMaxColumn(Math.min(line, lines)));
      return at ? [{ ...at, severity: code.MarkerSeverity.Warning, message: f.what, source: "jeq" }] : [];
    });
    code.editor.setModelMarkers(doc, "jeq", markers);
  }, [code, ready, key, findings, text]);

  useEffect(() => {
    const view = editor.current;
    if (!ready || !view || revealLine === null) return;
    view.revealLineInCenter(revealLine);
    view.setPosition({ lineNumber: revealLine, column: 1 });
  }, [ready, key, revealLine]);

  // A finding about the whole file has no line for a marker.
  const wholeFile = findings.filter((f) => firstLine(f.line) < 1);
  const failure = read?.key === key && read.error !== undefined ? read.error : loadError;
  let note: string | null = null;
  if (failure !== null) note = failure;
  else if (answer?.too_big) note = `${sizeText(answer.bytes)}${TOO_BIG}`;
  else if (answer?.binary) note = `${sizeText(answer.bytes)}${BINARY}`;
  else if (!ready) note = "reading…";

  return (
    <div
      className="file-view"
      data-path={path}
      data-line={revealLine ?? ""}
      data-language={language ?? ""}
      data-wrap={wrap ? "on" : "off"}
      data-tab-size={tabSize > 0 ? tabSize : ""}
    >
      {wholeFile.length > 0 && (
        <div className="file-banner">
          {wholeFile.map((f, i) => (
            <p key={i} className="file-banner-line" title={f.what}>
              {f.what}
            </p>
          ))}
        </div>
      )}
      {note !== null && <p className={failure !== null ? "file-note error-text" : "file-note"}>{note}</p>}
      <div className="code-host" ref={host} hidden={note !== null} />
    </div>
  );
}
