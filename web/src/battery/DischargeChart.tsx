// The interactive discharge chart: it follows its box's size, sets the
// cursor under the pointer and moves it with the keys.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { drawChart, timeAt, type ChartLayout, type Series } from './chart';
import type { Recording } from './recording';

type Props = {
  recordings: Recording[];
  series: Series[];
  cursor: number | null;
  onCursor: (t: number | null) => void;
};

export function DischargeChart({ recordings, series, cursor, onCursor }: Props) {
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const layoutRef = useRef<ChartLayout | null>(null);
  const [size, setSize] = useState({ width: 800, height: 320 });

  useEffect(() => {
    const box = boxRef.current;
    if (!box || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => setSize({ width: Math.max(200, entry.contentRect.width), height: 320 }));
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(size.width * ratio);
    canvas.height = Math.round(size.height * ratio);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, size.width, size.height);
    const dark = document.documentElement.dataset.theme === 'dark';
    layoutRef.current = drawChart(context, recordings, { width: size.width, height: size.height, scale: 1, series, cursor, dark });
  }, [recordings, series, cursor, size]);

  const step = recordings[0]?.pas ?? 60;
  const onKey = (event: KeyboardEvent) => {
    const layout = layoutRef.current;
    if (!layout) return;
    const moves: Record<string, () => number | null> = {
      ArrowRight: () => Math.min(layout.tMax, (cursor ?? 0) + step * (event.shiftKey ? 10 : 1)),
      ArrowLeft: () => Math.max(0, (cursor ?? 0) - step * (event.shiftKey ? 10 : 1)),
      Home: () => 0,
      End: () => layout.tMax,
      Escape: () => null,
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    onCursor(move());
  };
  return (
    <div ref={boxRef} className="discharge-chart">
      <canvas
        ref={canvasRef}
        style={{ width: size.width, height: size.height }}
        tabIndex={0}
        role="img"
        aria-label="Courbes de décharge : tension, intensité et capacité en fonction du temps. Flèches gauche et droite pour déplacer le curseur."
        onPointerMove={(event) => {
          const layout = layoutRef.current;
          if (!layout) return;
          const rect = event.currentTarget.getBoundingClientRect();
          onCursor(timeAt(layout, event.clientX - rect.left));
        }}
        onKeyDown={onKey}
      />
    </div>
  );
}
