// PNG pictures read and written without a canvas: the logo slots of the
// report templates are PNG, and so are the company logos. Reading accepts
// non-interlaced images of 8 bits per sample (grey, grey and alpha, RGB,
// RGBA, palette with its transparency) and refuses anything else, or an
// image above the pixel bound, by answering null.

import { unzlibSync, zlibSync } from 'fflate';

export interface Rgba {
  width: number;
  height: number;
  /** Four bytes a pixel, rows from the top. */
  pixels: Uint8Array;
}

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
/** The largest picture read: 40 million pixels (160 MB of RGBA). */
export const MAX_PIXELS = 40_000_000;
const CHANNELS: Record<number, number> = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

const u32 = (b: Uint8Array, at: number) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;

function isPng(bytes: Uint8Array): boolean {
  return bytes.length >= 33 && SIGNATURE.every((v, i) => bytes[i] === v);
}

/** The pixel size of a PNG image, or null when the bytes are no PNG image. */
export function pngSize(bytes: Uint8Array): { width: number; height: number } | null {
  if (!isPng(bytes) || String.fromCharCode(...bytes.subarray(12, 16)) !== 'IHDR') return null;
  const width = u32(bytes, 16);
  const height = u32(bytes, 20);
  return width > 0 && height > 0 ? { width, height } : null;
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/** The pixels of a PNG image, or null when it cannot be read. */
export function decodePng(bytes: Uint8Array): Rgba | null {
  const size = pngSize(bytes);
  if (!size) return null;
  const { width, height } = size;
  const [depth, colour, , , interlace] = bytes.subarray(24, 29);
  const channels = CHANNELS[colour];
  if (depth !== 8 || !channels || interlace !== 0 || width * height > MAX_PIXELS) return null;
  const data: Uint8Array[] = [];
  let palette: Uint8Array | null = null;
  let alphas: Uint8Array | null = null;
  for (let at = 8; at + 12 <= bytes.length; ) {
    const length = u32(bytes, at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (body.length !== length) return null;
    if (type === 'IDAT') data.push(body);
    else if (type === 'PLTE') palette = body;
    else if (type === 'tRNS') alphas = body;
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  if (colour === 3 && !palette) return null;
  const stride = width * channels;
  const expected = (stride + 1) * height;
  let raw: Uint8Array;
  try {
    const joined = new Uint8Array(data.reduce((n, d) => n + d.length, 0));
    let offset = 0;
    for (const d of data) {
      joined.set(d, offset);
      offset += d.length;
    }
    raw = unzlibSync(joined, { out: new Uint8Array(expected) });
  } catch {
    return null;
  }
  if (raw.length < expected) return null;
  const pixels = new Uint8Array(width * height * 4);
  let previous = new Uint8Array(stride);
  let line = new Uint8Array(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? line[x - channels] : 0;
      const up = previous[x];
      const corner = x >= channels ? previous[x - channels] : 0;
      let v = row[x];
      if (filter === 1) v += left;
      else if (filter === 2) v += up;
      else if (filter === 3) v += (left + up) >> 1;
      else if (filter === 4) v += paeth(left, up, corner);
      else if (filter !== 0) return null;
      line[x] = v & 255;
    }
    for (let x = 0; x < width; x += 1) {
      const o = (y * width + x) * 4;
      const s = x * channels;
      if (colour === 3) {
        const index = line[s];
        if (3 * index + 2 >= palette!.length) return null;
        pixels.set(palette!.subarray(3 * index, 3 * index + 3), o);
        pixels[o + 3] = alphas && index < alphas.length ? alphas[index] : 255;
      } else if (colour === 0 || colour === 4) {
        pixels[o] = pixels[o + 1] = pixels[o + 2] = line[s];
        pixels[o + 3] = colour === 4 ? line[s + 1] : 255;
      } else {
        pixels[o] = line[s];
        pixels[o + 1] = line[s + 1];
        pixels[o + 2] = line[s + 2];
        pixels[o + 3] = colour === 6 ? line[s + 3] : 255;
      }
    }
    [previous, line] = [line, previous];
  }
  return { width, height, pixels };
}

let crcTable: Uint32Array | null = null;

function crc32(bytes: Uint8Array): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
      let c = n;
      for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, body: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + body.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, body.length);
  for (let i = 0; i < 4; i += 1) out[4 + i] = type.charCodeAt(i);
  out.set(body, 8);
  view.setUint32(8 + body.length, crc32(out.subarray(4, 8 + body.length)));
  return out;
}

/** An RGBA image as PNG bytes. */
export function encodePng(image: Rgba): Uint8Array {
  const { width, height, pixels } = image;
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8);
  const raw = new Uint8Array((width * 4 + 1) * height);
  for (let y = 0; y < height; y += 1) raw.set(pixels.subarray(y * width * 4, (y + 1) * width * 4), y * (width * 4 + 1) + 1);
  const parts = [Uint8Array.from(SIGNATURE), chunk('IHDR', header), chunk('IDAT', zlibSync(raw, { level: 6 })), chunk('IEND', new Uint8Array())];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let offset = 0;
  for (const p of parts) {
    out.set(p, offset);
    offset += p.length;
  }
  return out;
}

/** A transparent picture of the slot's size with the logo fitted inside, proportions kept, centred. */
export function fitInto(width: number, height: number, logo: Rgba | null): Rgba {
  const pixels = new Uint8Array(width * height * 4);
  if (logo) {
    const scale = Math.min(width / logo.width, height / logo.height);
    const w = Math.max(1, Math.round(logo.width * scale));
    const h = Math.max(1, Math.round(logo.height * scale));
    const left = Math.floor((width - w) / 2);
    const top = Math.floor((height - h) / 2);
    for (let y = 0; y < h; y += 1) {
      // each target pixel averages the logo pixels it covers
      const y0 = Math.floor((y * logo.height) / h);
      const y1 = Math.max(y0 + 1, Math.floor(((y + 1) * logo.height) / h));
      for (let x = 0; x < w; x += 1) {
        const x0 = Math.floor((x * logo.width) / w);
        const x1 = Math.max(x0 + 1, Math.floor(((x + 1) * logo.width) / w));
        let r = 0, g = 0, b = 0, a = 0;
        for (let sy = y0; sy < y1; sy += 1) {
          for (let sx = x0; sx < x1; sx += 1) {
            const o = (sy * logo.width + sx) * 4;
            const alpha = logo.pixels[o + 3];
            r += logo.pixels[o] * alpha;
            g += logo.pixels[o + 1] * alpha;
            b += logo.pixels[o + 2] * alpha;
            a += alpha;
          }
        }
        const o = ((top + y) * width + left + x) * 4;
        const n = (y1 - y0) * (x1 - x0);
        if (a > 0) {
          pixels[o] = Math.round(r / a);
          pixels[o + 1] = Math.round(g / a);
          pixels[o + 2] = Math.round(b / a);
        }
        pixels[o + 3] = Math.round(a / n);
      }
    }
  }
  return { width, height, pixels };
}

/** The bytes of a base64 data URL, or null. */
export function dataUrlBytes(data: string): Uint8Array | null {
  const m = /^data:[^;,]*;base64,/.exec(data);
  if (!m) return null;
  try {
    return Uint8Array.from(atob(data.slice(m[0].length)), (ch) => ch.charCodeAt(0));
  } catch {
    return null;
  }
}
