// The workspace's open files: pure steps over {files, active}.
export interface OpenFiles {
  files: string[];
  active: string | null;
}

// The active tab is a preview: the next opened file takes its place.
export function openFile(state: OpenFiles, path: string): OpenFiles {
  if (state.files.includes(path)) return { files: state.files, active: path };
  const at = state.active === null ? -1 : state.files.indexOf(state.active);
  const files = at < 0 ? [...state.files, path] : state.files.map((f, i) => (i === at ? path : f));
  return { files, active: path };
}

export function addFile(state: OpenFiles, path: string): OpenFiles {
  return { files: state.files.includes(path) ? state.files : [...state.files, path], active: path };
}

export function closeFile(state: OpenFiles, path: string): OpenFiles {
  const at = state.files.indexOf(path);
  if (at < 0) return state;
  const files = state.files.filter((_, i) => i !== at);
  if (state.active !== path) return { files, active: state.active };
  return { files, active: files[at] ?? files[files.length - 1] ?? null };
}

export function moveFile(state: OpenFiles, from: number, to: number): OpenFiles {
  const n = state.files.length;
  if (from === to || from < 0 || to < 0 || from >= n || to >= n) return state;
  const files = [...state.files];
  const [moved] = files.splice(from, 1);
  files.splice(to, 0, moved);
  return { files, active: state.active };
}
