import { chassisScreens, SCREEN_OUTLINES } from './chassisScreens';
import { SIGNAL_FRAMES } from './signalsData';

describe('chassisScreens', () => {
  it.each(SIGNAL_FRAMES.map((frame) => [frame.id, frame] as const))('screen %s has one lamp of radius 14 for each position, inside its outline and apart from the others', (id, frame) => {
    const lamps = chassisScreens[id];
    expect(lamps.map((lamp) => lamp.options)).toEqual(frame.positions.map((position) => position.colours));
    for (const lamp of lamps) {
      const inside = SCREEN_OUTLINES[id].some((outline) =>
        outline.length === 3
          ? Math.hypot(lamp.x - outline[0], lamp.y - outline[1]) + 14 <= outline[2]
          : lamp.x - 14 >= outline[0] && lamp.x + 14 <= outline[0] + outline[2] && lamp.y - 14 >= outline[1] && lamp.y + 14 <= outline[1] + outline[3],
      );
      expect(inside, `${id} ${lamp.x},${lamp.y}`).toBe(true);
    }
    for (const [index, lamp] of lamps.entries())
      for (const other of lamps.slice(index + 1)) expect(Math.hypot(lamp.x - other.x, lamp.y - other.y), `${id} lamps overlap`).toBeGreaterThanOrEqual(28);
  });
});
