// Writes public/audio/scan-bip.wav, the beep of an accepted label reading:
// 0.2 s of mono 16-bit PCM at 48 kHz, 0.1 s of silence then 0.1 s of a square
// wave of 857 Hz (56 samples a period) just below full scale.
//   node scripts/scan-beep.mjs
import { writeFileSync } from 'node:fs';

const RATE = 48000;
const SILENCE = RATE / 10;
const TONE = RATE / 10;
const PERIOD = 56;
const LEVEL = 32000;

const samples = new Int16Array(SILENCE + TONE);
for (let i = 0; i < TONE; i += 1) samples[SILENCE + i] = i % PERIOD < PERIOD / 2 ? LEVEL : -LEVEL;

const data = Buffer.from(samples.buffer);
const head = Buffer.alloc(44);
head.write('RIFF', 0, 'ascii');
head.writeUInt32LE(36 + data.length, 4);
head.write('WAVE', 8, 'ascii');
head.write('fmt ', 12, 'ascii');
head.writeUInt32LE(16, 16);
head.writeUInt16LE(1, 20); // PCM
head.writeUInt16LE(1, 22); // mono
head.writeUInt32LE(RATE, 24);
head.writeUInt32LE(RATE * 2, 28);
head.writeUInt16LE(2, 32);
head.writeUInt16LE(16, 34);
head.write('data', 36, 'ascii');
head.writeUInt32LE(data.length, 40);
writeFileSync(new URL('../public/audio/scan-bip.wav', import.meta.url), Buffer.concat([head, data]));
