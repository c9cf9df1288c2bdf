// Where the lamps of each light-signal screen stand, with the colours each
// position can show (the first one being its usual colour). Coordinates are
// those of the screen outlines drawn on geo plans (ScreenOutline below): the
// lamps, of radius 14, lie inside them.

import { SIGNAL_FRAMES, type FrameColour, type FrameId } from './signalsData';

export type ScreenColour = Exclude<FrameColour, 'eyelet'>;
export type ScreenLamp = { x: number; y: number; options: readonly ScreenColour[] };
/** A rounded rectangle [x, y, width, height, corner radius] or a circle [cx, cy, r]. */
export type ScreenOutline = readonly [number, number, number, number, number] | readonly [number, number, number];

export const SCREEN_OUTLINES: Readonly<Record<FrameId, readonly ScreenOutline[]>> = {
  A: [[28, 28, 64, 152, 32]],
  C: [[28, 28, 64, 240, 32]],
  F: [
    [28, 28, 64, 284, 32],
    [28, 28, 184, 64, 32],
  ],
  H: [
    [28, 56, 64, 284, 32],
    [60, 56, 120, 124, 4],
    [148, -4, 64, 184, 32],
  ],
  ID: [[8, 8, 204, 64, 32]],
  R: [[100, 100, 96]],
  K: [[8, 8, 134, 64, 32]],
};

const column = (x: number, top: number, count: number) => Array.from({ length: count }, (_, index) => ({ x, y: top + index * 44 }));

const PLACES: Readonly<Record<FrameId, readonly { x: number; y: number }[]>> = {
  A: column(60, 60, 3),
  C: column(60, 60, 5),
  F: [...column(60, 60, 6), { x: 180, y: 60 }],
  H: [...column(60, 88, 6), { x: 180, y: 28 }, { x: 180, y: 76 }, { x: 180, y: 124 }],
  ID: [
    { x: 50, y: 40 },
    { x: 110, y: 40 },
    { x: 170, y: 40 },
  ],
  R: [
    { x: 60, y: 70 },
    { x: 60, y: 130 },
    { x: 100, y: 100 },
    { x: 140, y: 70 },
    { x: 100, y: 40 },
    { x: 140, y: 130 },
  ],
  K: [
    { x: 45, y: 40 },
    { x: 105, y: 40 },
  ],
};

/** Each screen's lamps, in the order of the frame's positions. */
export const chassisScreens: Readonly<Record<FrameId, readonly ScreenLamp[]>> = Object.fromEntries(
  SIGNAL_FRAMES.map((frame) => [
    frame.id,
    frame.positions.map((position, index) => ({ ...PLACES[frame.id][index], options: position.colours.filter((colour): colour is ScreenColour => colour !== 'eyelet') })),
  ]),
) as unknown as Record<FrameId, readonly ScreenLamp[]>;
