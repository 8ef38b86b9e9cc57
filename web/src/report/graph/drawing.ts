// One build of the interactive graph: its SVG elements are made once here,
// and each step of the force layout only writes their attributes.
import {
  forceCenter,
  forceCollide,
  forceLink,
  forceManyBody,
  forceSimulation,
  forceX,
  forceY,
  type ForceLink,
  type ForceManyBody,
  type ForceCollide,
  type ForceX,
  type ForceY,
  type Simulation,
  type SimulationLinkDatum,
  type SimulationNodeDatum,
} from "d3-force";
import { bundleOffsets, cutLabel, edgePath, fitView, radius, toLayout, toViewBox, transformText, translateText, VIEW_H, VIEW_W, zoomAbout, type Point, type ViewState } from "./geometry";
import type { GraphEdge, GraphNode } from "./model";
import { coolingRate, forcesOf, type Physics } from "./settings";

const SVG = "http://www.w3.org/2000/svg";

interface SimNode extends SimulationNodeDatum {
  id: string;
  node: GraphNode;
  el: SVGGElement;
  fresh: boolean;
}

interface SimLink extends SimulationLinkDatum<SimNode> {
  edge: GraphEdge;
  el: SVGPathElement;
  offset: number;
}

export interface DrawingHooks {
  select: (id: string) => void;
}

function make<K extends keyof SVGElementTagNameMap>(tag: K, attrs: Record<string, string | number>, parent?: Element): SVGElementTagNameMap[K] {
  const el = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  parent?.appendChild(el);
  return el;
}

function marker(defs: SVGDefsElement, id: string, tone: string) {
  const m = make("marker", { id, viewBox: "0 0 10 10", refX: 9, refY: 5, markerWidth: 7, markerHeight: 7, orient: "auto-start-reverse", class: `g-head g-head-${tone}` }, defs);
  make("path", { d: "M0,0L10,5L0,10z" }, m);
}

type Press = { kind: "node"; node: SimNode; moved: boolean; from: Point } | { kind: "pan"; start: Point; view: ViewState; moved: boolean };

export class GraphDrawing {
  readonly svg: SVGSVGElement;
  private readonly root: SVGGElement;
  private readonly tip: HTMLDivElement;
  private readonly nodes: SimNode[];
  private readonly links: SimLink[];
  private readonly sim: Simulation<SimNode, SimLink>;
  private view: ViewState = { x: 0, y: 0, k: 1 };
  private touched = false;
  private press: Press | null = null;
  private readonly host: HTMLElement;
  private readonly hooks: DrawingHooks;

  constructor(host: HTMLElement, nodes: GraphNode[], edges: GraphEdge[], fresh: Set<string> | null, physics: Physics, hooks: DrawingHooks, still: boolean) {
    this.host = host;
    this.hooks = hooks;
    this.svg = make("svg", { viewBox: `0 0 ${VIEW_W} ${VIEW_H}`, preserveAspectRatio: "xMidYMid meet", class: "g-svg", "data-jeq": "graph" });
    const defs = make("defs", {}, this.svg);
    marker(defs, "jeq-arrow", "plain");
    marker(defs, "jeq-arrow-new", "new");
    this.root = make("g", { transform: transformText(this.view) }, this.svg);
    const edgeLayer = make("g", { class: "g-edges" }, this.root);
    const nodeLayer = make("g", { class: "g-nodes" }, this.root);

    this.nodes = nodes.map((node) => {
      const isNew = fresh?.has(node.id) ?? false;
      const el = make("g", { class: "g-node", "data-id": node.id, transform: translateText({ x: 0, y: 0 }) }, nodeLayer);
      if (isNew) el.setAttribute("data-new", "true");
      const r = radius(node.weight);
      make("circle", isNew ? { r, "fill-opacity": 0.3, "stroke-width": 2.5 } : { r, "stroke-width": 1.2 }, el);
      const text = make("text", { y: r + 15, "text-anchor": "middle", "stroke-width": 3.5 }, el);
      text.textContent = cutLabel(node.label);
      return { id: node.id, node, el, fresh: isNew, x: 0, y: 0 };
    });

    // Only edges with both ends among the nodes are drawn; a repeated edge is one arrow.
    const ids = new Set(nodes.map((n) => n.id));
    const seen = new Set<string>();
    const drawn = edges.filter((e) => ids.has(e.from) && ids.has(e.to) && !seen.has(e.id) && seen.add(e.id));
    const offsets = bundleOffsets(drawn);
    this.links = drawn.map((edge, i) => {
      const isNew = fresh?.has(edge.id) ?? false;
      const el = make(
        "path",
        isNew
          ? { class: "g-edge", "data-id": edge.id, "data-new": "true", fill: "none", "stroke-width": 2, "stroke-opacity": 1, "marker-end": "url(#jeq-arrow-new)" }
          : { class: "g-edge", "data-id": edge.id, fill: "none", "stroke-width": 1.3, "stroke-opacity": 0.55, "marker-end": "url(#jeq-arrow)" },
        edgeLayer,
      );
      return { edge, el, offset: offsets[i], source: edge.from, target: edge.to };
    });

    this.tip = document.createElement("div");
    this.tip.className = "g-tip";
    this.tip.hidden = true;
    this.tip.setAttribute("data-jeq", "graph-tip");
    host.replaceChildren(this.svg, this.tip);

    const n = this.nodes.length;
    this.sim = forceSimulation<SimNode, SimLink>(this.nodes)
      .force("charge", forceManyBody<SimNode>())
      .force("link", forceLink<SimNode, SimLink>(this.links).id((d) => d.id))
      .force("center", forceCenter<SimNode>(0, 0))
      .force("collide", forceCollide<SimNode>())
      .force("x", forceX<SimNode>(0))
      .force("y", forceY<SimNode>(0))
      .alphaDecay(coolingRate(n));
    this.setForces(physics);
    this.sim.on("tick", () => this.step());
    if (still) {
      // Under reduced motion the first layout is worked out before it is drawn.
      this.sim.stop();
      const ticks = Math.ceil(Math.log(this.sim.alphaMin()) / Math.log(1 - this.sim.alphaDecay()));
      this.sim.tick(ticks);
    }
    this.step();

    this.svg.addEventListener("pointerdown", this.onDown);
    this.svg.addEventListener("pointermove", this.onMove);
    this.svg.addEventListener("pointerup", this.onUp);
    this.svg.addEventListener("pointercancel", this.onUp);
    this.svg.addEventListener("wheel", this.onWheel, { passive: false });
    this.svg.addEventListener("pointerover", this.onOver);
    this.svg.addEventListener("pointerout", this.onOut);
  }

  private setForces(physics: Physics) {
    const f = forcesOf(physics, this.nodes.length);
    (this.sim.force("charge") as ForceManyBody<SimNode>).strength(f.charge);
    (this.sim.force("link") as ForceLink<SimNode, SimLink>).distance(f.linkDistance);
    (this.sim.force("collide") as ForceCollide<SimNode>).radius(f.collide);
    (this.sim.force("x") as ForceX<SimNode>).strength(f.pull);
    (this.sim.force("y") as ForceY<SimNode>).strength(f.pull);
  }

  // New settings reach the running layout, which is warmed if it has nearly settled.
  apply(physics: Physics) {
    this.setForces(physics);
    if (this.sim.alpha() < 0.2) this.sim.alpha(0.25);
    this.sim.restart();
  }

  step() {
    for (const n of this.nodes) n.el.setAttribute("transform", translateText({ x: n.x ?? 0, y: n.y ?? 0 }));
    for (const l of this.links) {
      const a = l.source as SimNode;
      const b = l.target as SimNode;
      l.el.setAttribute("d", edgePath({ x: a.x ?? 0, y: a.y ?? 0 }, { x: b.x ?? 0, y: b.y ?? 0 }, l.offset, l.edge.from, l.edge.to));
    }
    if (!this.touched) {
      this.view = fitView(this.nodes.map((n) => ({ x: n.x ?? 0, y: n.y ?? 0 })));
      this.root.setAttribute("transform", transformText(this.view));
    }
  }

  destroy() {
    this.sim.on("tick", null);
    this.sim.stop();
    this.svg.removeEventListener("pointerdown", this.onDown);
    this.svg.removeEventListener("pointermove", this.onMove);
    this.svg.removeEventListener("pointerup", this.onUp);
    this.svg.removeEventListener("pointercancel", this.onUp);
    this.svg.removeEventListener("wheel", this.onWheel);
    this.svg.removeEventListener("pointerover", this.onOver);
    this.svg.removeEventListener("pointerout", this.onOut);
    this.host.replaceChildren();
  }

  private viewPoint(e: { clientX: number; clientY: number }): Point {
    return toViewBox(e.clientX, e.clientY, this.svg.getBoundingClientRect());
  }

  private nodeOf(target: EventTarget | null): SimNode | undefined {
    const el = target instanceof Element ? target.closest(".g-node") : null;
    return el ? this.nodes.find((n) => n.el === el) : undefined;
  }

  private readonly onDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    this.touched = true;
    try {
      this.svg.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that cannot be captured still drags while over the drawing.
    }
    const p = this.viewPoint(e);
    const node = this.nodeOf(e.target);
    if (node) {
      const at = toLayout(this.view, p);
      node.fx = at.x;
      node.fy = at.y;
      this.press = { kind: "node", node, moved: false, from: p };
      this.sim.alphaTarget(0.3).restart();
    } else {
      this.press = { kind: "pan", start: p, view: { ...this.view }, moved: false };
    }
  };

  private readonly onMove = (e: PointerEvent) => {
    this.placeTip(e);
    const press = this.press;
    if (!press) return;
    const p = this.viewPoint(e);
    if (press.kind === "node") {
      if (p.x === press.from.x && p.y === press.from.y) return;
      const at = toLayout(this.view, p);
      press.node.fx = at.x;
      press.node.fy = at.y;
    } else {
      if (p.x === press.start.x && p.y === press.start.y) return;
      this.view = { ...press.view, x: press.view.x + p.x - press.start.x, y: press.view.y + p.y - press.start.y };
      this.root.setAttribute("transform", transformText(this.view));
    }
    press.moved = true;
  };

  private readonly onUp = () => {
    const press = this.press;
    this.press = null;
    if (!press || press.kind !== "node") return;
    press.node.fx = null;
    press.node.fy = null;
    this.sim.alphaTarget(0);
    if (!press.moved) this.hooks.select(press.node.id);
  };

  private readonly onWheel = (e: WheelEvent) => {
    e.preventDefault();
    this.touched = true;
    this.view = zoomAbout(this.view, this.viewPoint(e), e.deltaY);
    this.root.setAttribute("transform", transformText(this.view));
  };

  private readonly onOver = (e: PointerEvent) => {
    const node = this.nodeOf(e.target);
    if (!node) return;
    const { label, kind, meta } = node.node;
    this.tip.textContent = `${label}  <${kind}>\n${meta}${node.fresh ? "\nnew at this commit" : ""}`;
    this.tip.hidden = false;
    this.placeTip(e);
  };

  private readonly onOut = (e: PointerEvent) => {
    const from = this.nodeOf(e.target);
    if (from && from !== this.nodeOf(e.relatedTarget)) this.tip.hidden = true;
  };

  private placeTip(e: PointerEvent) {
    if (this.tip.hidden) return;
    this.tip.style.left = `${e.clientX + 14}px`;
    this.tip.style.top = `${e.clientY + 14}px`;
  }
}
