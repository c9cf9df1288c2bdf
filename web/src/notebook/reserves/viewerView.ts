// The geometry of the photo viewer: the fitted size of an image on the stage
// and the zoom and position of the view, always clamped so that a small
// image stays centred and a large one leaves no empty band it could cover.

export type Size = { width: number; height: number };
export type View = { k: number; x: number; y: number };
export type Point = { x: number; y: number };

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 6;
export const ZOOM_STEP = 1.5;
export const DOUBLE_TAP_ZOOM = 2.5;
const MARGIN = 32;
const MAX_FIT = 1.5;

export const RESET_VIEW: View = { k: 1, x: 0, y: 0 };

export function fittedSize(stage: Size, natural: Size): Size {
  const scale = Math.min((stage.width - MARGIN) / natural.width, (stage.height - MARGIN) / natural.height, MAX_FIT);
  return { width: natural.width * scale, height: natural.height * scale };
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

function placed(stageSide: number, displayed: number, position: number): number {
  return displayed <= stageSide ? (stageSide - displayed) / 2 : clamp(position, stageSide - displayed, 0);
}

export function clampView(view: View, stage: Size, fitted: Size): View {
  const k = clamp(view.k, MIN_ZOOM, MAX_ZOOM);
  return { k, x: placed(stage.width, fitted.width * k, view.x), y: placed(stage.height, fitted.height * k, view.y) };
}

/** Zooms to `target` about the stage point `centre`: the point under it stays under it. */
export function zoomAbout(view: View, target: number, centre: Point, stage: Size, fitted: Size): View {
  const from = clampView(view, stage, fitted);
  const k = clamp(target, MIN_ZOOM, MAX_ZOOM);
  return clampView({ k, x: centre.x - ((centre.x - from.x) * k) / from.k, y: centre.y - ((centre.y - from.y) * k) / from.k }, stage, fitted);
}
