// The graph's layout settings, kept in local storage for every later graph.
export const PHYSICS_KEY = "jeq.graph.physics";

export type PhysicsKey = "repulsion" | "linkDist" | "pad" | "gravity";
export type Physics = Record<PhysicsKey, number>;

export const SETTINGS: { key: PhysicsKey; label: string; value: number; min: number; max: number; step: number; unit: string }[] = [
  { key: "repulsion", label: "Repulsion", value: 100, min: 25, max: 300, step: 5, unit: "%" },
  { key: "linkDist", label: "Link distance", value: 105, min: 40, max: 300, step: 5, unit: "" },
  { key: "pad", label: "Node padding", value: 10, min: 0, max: 40, step: 1, unit: "" },
  { key: "gravity", label: "Center pull", value: 5, min: 0, max: 12, step: 1, unit: "%" },
];

export const DEFAULTS: Physics = Object.fromEntries(SETTINGS.map((s) => [s.key, s.value])) as Physics;

// A stored setting counts only as a finite number, held to its slider's
// range; anything else, and text that is not a JSON object, gives the default.
export function parsePhysics(text: string | null): Physics {
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  const record = typeof stored === "object" && stored !== null && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const out = { ...DEFAULTS };
  for (const s of SETTINGS) {
    const v = record[s.key];
    if (typeof v === "number" && Number.isFinite(v)) out[s.key] = Math.min(s.max, Math.max(s.min, v));
  }
  return out;
}

export function loadPhysics(): Physics {
  try {
    return parsePhysics(window.localStorage.getItem(PHYSICS_KEY));
  } catch {
    return { ...DEFAULTS };
  }
}

export function storePhysics(physics: Physics | null): void {
  try {
    if (physics === null) window.localStorage.removeItem(PHYSICS_KEY);
    else window.localStorage.setItem(PHYSICS_KEY, JSON.stringify(Object.fromEntries(SETTINGS.map((s) => [s.key, physics[s.key]]))));
  } catch {
    // Unsaved, without a word: the settings still apply to this page.
  }
}

export interface Forces {
  charge: number;
  linkDistance: number;
  collide: number;
  pull: number;
}

export function forcesOf(physics: Physics, nodes: number): Forces {
  return {
    charge: (-Math.max(140, 45 * Math.sqrt(nodes)) * physics.repulsion) / 100,
    linkDistance: physics.linkDist,
    collide: 22 + physics.pad,
    pull: physics.gravity / 100,
  };
}

// Large graphs cool more slowly so they have time to untangle.
export function coolingRate(nodes: number): number {
  return nodes > 60 ? 0.012 : 0.0228;
}
