// Level L3: the files in scope, largest first.
import type { DatasetFile } from "../dataset";
import { EffectBadges } from "./EffectBadges";
import { LevelHead } from "./Heading";
import { byLines, filesIntro, shortFilePath } from "./model";

export function FilesView({ files, scope, select }: { files: DatasetFile[]; scope: string | null; select: (id: string) => void }) {
  return (
    <section className="l-files">
      <LevelHead title={`${files.length.toLocaleString()} files`} intro={filesIntro(scope)} />
      <div className="l-grid">
        {files.length === 0 ? (
          <div className="r-box l-empty">No files in scope.</div>
        ) : (
          byLines(files).map((f) => (
            <button key={f.id} type="button" className="l-card" data-id={f.id} title={f.path} onClick={() => select(f.id)}>
              <span className="l-card-name">{shortFilePath(f.path)}</span>
              <span className="l-card-sizes">
                <span>{`${f.lines.toLocaleString()} lines`}</span>
                <span>{`${f.n.toLocaleString()} symbols`}</span>
              </span>
              <EffectBadges eff={f.eff} />
            </button>
          ))
        )}
      </div>
    </section>
  );
}
