// The beep of an accepted label reading. Every failure is silent: a screen
// that cannot play it works the same.

export const SCAN_BEEP_URL = '/audio/scan-bip.wav';

export type ScanBeep = { prepare: () => void; play: () => void; dispose: () => void };

export function scanBeep(): ScanBeep {
  let context: AudioContext | null = null;
  let sound: AudioBuffer | null = null;
  let loading = false;

  const prepare = () => {
    try {
      context ??= new AudioContext();
      void context.resume().catch(() => undefined);
      if (loading) return;
      loading = true;
      const owner = context;
      fetch(SCAN_BEEP_URL)
        .then((answer) => (answer.ok ? answer.arrayBuffer() : Promise.reject(new Error('Son indisponible'))))
        .then((bytes) => owner.decodeAudioData(bytes))
        .then((decoded) => {
          if (context === owner) sound = decoded;
        })
        .catch(() => undefined);
    } catch {
      // No audio on this workstation.
    }
  };

  const play = () => {
    if (!context || !sound || context.state !== 'running') return;
    try {
      const source = context.createBufferSource();
      source.buffer = sound;
      source.connect(context.destination);
      source.start();
    } catch {
      // Silent.
    }
  };

  const dispose = () => {
    const closing = context;
    context = null;
    sound = null;
    loading = false;
    void closing?.close().catch(() => undefined);
  };

  return { prepare, play, dispose };
}
