// The top bar: the deployment's brand, the repository field and the search
// button.
import { useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import type { Dataset } from "./dataset";
import { readRepository, safeAddress } from "./repoField";
import type { Catalog } from "./sources";
import type { ViewChange } from "./view";

const openRepo = (repo: string): ViewChange => ({ repo, ref: null, pkg: null, file: null, level: "L0" });

function Brand({ catalog, go }: { catalog: Catalog | null; go: (c: ViewChange) => void }) {
  const brand = catalog?.brand ?? null;
  if (!brand) return <span className="r-product">jeq</span>;
  const name = brand.name ?? "";
  const icon = safeAddress(brand.icon, true);
  const href = safeAddress(brand.href, true);
  const face = icon ? <img className="r-brand-icon" src={icon} alt={name} width={30} height={30} /> : <span className="r-brand-name">{name}</span>;
  if (!href) return <span className="r-brand" title={name}>{face}</span>;
  const onClick = (e: MouseEvent<HTMLAnchorElement>) => {
    const plain = e.button === 0 && !e.metaKey && !e.ctrlKey && !e.shiftKey;
    if (plain && href.startsWith("/") && catalog?.default) {
      e.preventDefault();
      go(openRepo(catalog.default));
    }
  };
  return (
    <a className="r-brand" href={href} title={name} onClick={onClick}>
      {face}
    </a>
  );
}

export function RepoInput({ repo, suggestions, open }: { repo: string; suggestions: string[]; open: (repo: string) => void }) {
  const [text, setText] = useState(repo);
  const [current, setCurrent] = useState(repo);
  if (current !== repo) {
    setCurrent(repo);
    setText(repo);
  }
  const take = () => {
    const read = readRepository(text);
    if (read !== null && read !== repo) open(read);
    else setText(repo);
  };
  return (
    <form
      className="r-repo"
      onSubmit={(e) => {
        e.preventDefault();
        take();
      }}
    >
      <svg className="r-repo-mark" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
        <path
          fill="currentColor"
          d="M8 0C3.58 0 0 3.58 0 8c0 3.54 2.29 6.53 5.47 7.59.4.07.55-.17.55-.38 0-.19-.01-.82-.01-1.49-2.01.37-2.53-.49-2.69-.94-.09-.23-.48-.94-.82-1.13-.28-.15-.68-.52-.01-.53.63-.01 1.08.58 1.23.82.72 1.21 1.87.87 2.33.66.07-.52.28-.87.51-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.82-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82.64-.18 1.32-.27 2-.27.68 0 1.36.09 2 .27 1.53-1.04 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.27.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48 0 1.07-.01 1.93-.01 2.2 0 .21.15.46.55.38A8.013 8.013 0 0016 8c0-4.42-3.58-8-8-8z"
        />
      </svg>
      <input
        className="r-repo-field"
        aria-label="repository"
        placeholder="owner/repo"
        size={22}
        spellCheck={false}
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        list="jeq-repos"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={take}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            setText(repo);
          }
        }}
      />
      <datalist id="jeq-repos">
        {suggestions.map((s) => (
          <option key={s} value={s} />
        ))}
      </datalist>
    </form>
  );
}

function platformHint(): string {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  const platform = nav.userAgentData?.platform || nav.platform || nav.userAgent;
  return /Mac|iPhone|iPad/.test(platform) ? "⌘K" : "Ctrl K";
}

export function SearchButton({ open }: { open: () => void }) {
  const [hint] = useState(platformHint);
  return (
    <button type="button" className="r-search" aria-label="Search this repository" onClick={open}>
      <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
        <circle cx="7" cy="7" r="5" fill="none" stroke="currentColor" strokeWidth="1.6" />
        <path d="M11 11l3.5 3.5" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
      </svg>
      <span className="r-search-word">Search</span>
      <kbd className="r-search-hint">{hint}</kbd>
    </button>
  );
}

export function ReportHeader({ catalog, repo, data, go, openSearch }: { catalog: Catalog | null; repo: string; data: Dataset | null; go: (c: ViewChange) => void; openSearch: () => void }) {
  const bar = useRef<HTMLElement>(null);
  // The tab bar and the history's scroll offsets sit under the header.
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return;
    const write = () => document.documentElement.style.setProperty("--jeq-head", `${Math.round(el.getBoundingClientRect().height)}px`);
    write();
    const observer = new ResizeObserver(write);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return (
    <header className="r-head" ref={bar}>
      <div className="r-head-row">
        <Brand catalog={catalog} go={go} />
        <RepoInput repo={repo} suggestions={(catalog?.entries ?? []).map((e) => e.repo)} open={(r) => go(openRepo(r))} />
        {data && <SearchButton open={openSearch} />}
      </div>
    </header>
  );
}
