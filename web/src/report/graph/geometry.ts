// Where the graph's pieces go in its 900 × 560 view box: node sizes, cut
// labels, curved edges, fitting and zooming.
export const VIEW_W = 900;
export const VIEW_H = 560;
export const NODE_RADIUS = 22;
export const LABEL_MAX = 22;
export const ZOOM_MIN = 0.15;
export const ZOOM_MAX = 4;

export interface ViewState {
  x: number;
  y: number;
  k: number;
}

export interface Point {
  x: number;
  y: number;
}

export function radius(weight: number): number {
  return NODE_RADIUS + Math.round(weight * 8);
}

export function cutLabel(label: string): string {
  const chars = Array.from(label);
  return chars.length > LABEL_MAX ? `${chars.slice(0, LABEL_MAX - 1).join("")}…` : label;
}

// Edges between the same two nodes, either way, share a bundle; the i-th of
// k sits at i − (k − 1) ÷ 2 so the bundle spreads evenly about the straight line.
export function bundleOffsets(edges: { from: string; to: string }[]): number[] {
  const key = (e: { from: string; to: string }) => (e.from < e.to ? `${e.from}\n${e.to}` : `${e.to}\n${e.from}`);
  const sizes = new Map<string, number>();
  for (const e of edges) sizes.set(key(e), (sizes.get(key(e)) ?? 0) + 1);
  const seen = new Map<string, number>();
  return edges.map((e) => {
    const k = key(e);
    const i = seen.get(k) ?? 0;
    seen.set(k, i + 1);
    return i - ((sizes.get(k) ?? 1) - 1) / 2;
  });
}

const f1 = (v: number) => (Math.round(v * 10) / 10).toString();

// A quadratic curve from just outside the source to just short of the
// target; both directions of a pair bend towards the same absolute side, so
// opposite offsets part them.
export function edgePath(a: Point, b: Point, offset: number, fromId: string, toId: string): string {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const d = Math.hypot(dx, dy) || 1;
  const ux = dx / d;
  const uy = dy / d;
  const s = Math.max(-5, Math.min(5, offset));
  const side = fromId < toId ? 1 : -1;
  let bend = (Math.min(20, 0.14 * d) + 15 * Math.abs(s)) * side;
  if (s < 0) bend = -bend;
  const cx = (a.x + b.x) / 2 - uy * bend;
  const cy = (a.y + b.y) / 2 + ux * bend;
  return `M${f1(a.x + 24 * ux)},${f1(a.y + 24 * uy)}Q${f1(cx)},${f1(cy)} ${f1(b.x - 27 * ux)},${f1(b.y - 27 * uy)}`;
}

// The node centres' box grown by 80 on every side, shown whole (never
// enlarged) in the middle of the view box.
export function fitView(points: Point[]): ViewState {
  if (points.length === 0) return { x: VIEW_W / 2, y: VIEW_H / 2, k: 1 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of points) {
    if (p.x < minX) minX = p.x;
    if (p.x > maxX) maxX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.y > maxY) maxY = p.y;
  }
  const w = maxX - minX + 160;
  const h = maxY - minY + 160;
  const k = Math.min(VIEW_W / w, VIEW_H / h, 1);
  return { x: VIEW_W / 2 - k * (minX + maxX) / 2, y: VIEW_H / 2 - k * (minY + maxY) / 2, k };
}

// Zooms by the wheel's vertical delta about a view-box point, which stays
// where it is unless the scale hits its limits.
export function zoomAbout(view: ViewState, at: Point, deltaY: number): ViewState {
  const k = Math.max(ZOOM_MIN, Math.min(ZOOM_MAX, view.k * Math.exp(-0.0015 * deltaY)));
  const lx = (at.x - view.x) / view.k;
  const ly = (at.y - view.y) / view.k;
  return { x: at.x - lx * k, y: at.y - ly * k, k };
}

// A client point in view-box units. The view box is fitted into the shown
// box and centred, so a box wider or taller than 900 × 560 has margins that
// the mapping takes out; otherwise a dragged node would drift from the pointer.
export function toViewBox(clientX: number, clientY: number, box: { left: number; top: number; width: number; height: number }): Point {
  const scale = Math.min(box.width / VIEW_W, box.height / VIEW_H) || 1;
  const left = box.left + (box.width - VIEW_W * scale) / 2;
  const top = box.top + (box.height - VIEW_H * scale) / 2;
  return { x: (clientX - left) / scale, y: (clientY - top) / scale };
}

export function toLayout(view: ViewState, p: Point): Point {
  return { x: (p.x - view.x) / view.k, y: (p.y - view.y) / view.k };
}

export function transformText(view: ViewState): string {
  return `translate(${f1(view.x)},${f1(view.y)}) scale(${Math.round(view.k * 10000) / 10000})`;
}

export function translateText(p: Point): string {
  return `translate(${f1(p.x)},${f1(p.y)})`;
}
