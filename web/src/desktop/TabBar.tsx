import { useLayoutEffect, useRef, useState } from "react";
import { lastSegment } from "../format";
import { FileIcon } from "./icons";

const FILE = "application/jeq-file";
const TAB = "application/jeq-tab";
const SPARE = 12;

interface Props {
  files: string[];
  active: string | null;
  findings: ReadonlyMap<string, number>;
  onPick: (path: string) => void;
  onClose: (path: string) => void;
  onMove: (from: number, to: number) => void;
  onAdd: (path: string) => void;
}

export function TabBar({ files, active, findings, onPick, onClose, onMove, onAdd }: Props) {
  const bar = useRef<HTMLDivElement>(null);
  const [target, setTarget] = useState<number | null>(null);

  // The active tab stays in view, with room to spare on its sides.
  useLayoutEffect(() => {
    const el = bar.current;
    const tab = el?.querySelector<HTMLElement>(".tab-active");
    if (!el || !tab) return;
    const left = tab.offsetLeft - SPARE;
    const right = tab.offsetLeft + tab.offsetWidth + SPARE;
    if (left < el.scrollLeft) el.scrollLeft = left;
    else if (right > el.scrollLeft + el.clientWidth) el.scrollLeft = right - el.clientWidth;
  }, [active, files]);

  if (files.length === 0) return null;

  return (
    <div
      className="tab-bar"
      role="tablist"
      ref={bar}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes(FILE)) {
          e.preventDefault();
          e.dataTransfer.dropEffect = "copy";
        }
      }}
      onDragLeave={(e) => {
        if (e.currentTarget === e.target) setTarget(null);
      }}
      onDrop={(e) => {
        setTarget(null);
        const path = e.dataTransfer.getData(FILE);
        if (path) {
          e.preventDefault();
          onAdd(path);
        }
      }}
    >
      {files.map((path, index) => {
        const name = lastSegment(path);
        const isActive = path === active;
        return (
          <div
            key={path}
            role="tab"
            aria-selected={isActive}
            className={`tab${isActive ? " tab-active" : ""}${target === index ? " tab-target" : ""}`}
            title={path}
            data-path={path}
            draggable
            onClick={() => onPick(path)}
            onMouseDown={(e) => {
              if (e.button === 1) e.preventDefault();
            }}
            onAuxClick={(e) => {
              if (e.button === 1) {
                e.preventDefault();
                onClose(path);
              }
            }}
            onDragStart={(e) => {
              e.dataTransfer.setData(TAB, String(index));
              e.dataTransfer.effectAllowed = "move";
            }}
            onDragOver={(e) => {
              if (!e.dataTransfer.types.includes(TAB)) return;
              e.preventDefault();
              e.dataTransfer.dropEffect = "move";
              setTarget(index);
            }}
            onDrop={(e) => {
              const from = e.dataTransfer.getData(TAB);
              if (from === "") return;
              e.preventDefault();
              e.stopPropagation();
              setTarget(null);
              onMove(Number(from), index);
            }}
            onDragEnd={() => setTarget(null)}
          >
            <FileIcon name={name} />
            <span className={`tab-name${(findings.get(path) ?? 0) > 0 ? " tab-found" : ""}`}>{name}</span>
            <button
              type="button"
              className="tab-close"
              aria-label={`Close ${name}`}
              onClick={(e) => {
                e.stopPropagation();
                onClose(path);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}
