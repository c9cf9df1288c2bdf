import { decodePng, encodePng, fitInto, MAX_PIXELS, pngSize, type Rgba } from './png';

const fromBase64 = (text: string) => Uint8Array.from(Buffer.from(text, 'base64'));
const pixel = (image: Rgba, x: number, y: number) => Array.from(image.pixels.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 4));

// Written by Pillow (python3-pil), which chooses its own row filters.
const PILLOW = {
  rgb: 'iVBORw0KGgoAAAANSUhEUgAAAAUAAAADCAIAAADUVFKvAAAAG0lEQVR4nGNkYGAwQkIsDCkMDAxycATn20AQAD88AuTAkspnAAAAAElFTkSuQmCC',
  palette: `iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAMAAACqqpYoAAADAFBMVEX/AAAA/wAAAP8${'A'.repeat(1012)}Uz4tDAAAAA3RSTlP/gAB/bWh4AAAAEElEQVR4nGNgYGRiYGJkAAAAIAAHHStwoAAAAABJRU5ErkJggg==`,
  greyAlpha: 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAQAAADYv8WvAAAAEklEQVR4nGPk+s/FyCLSyOUAAArtAfl1twN9AAAAAElFTkSuQmCC',
  rgba: 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAH0lEQVR4nGNgYGBgOCGn8f+EnMZ/BgYGBiYGNEBYAAD0bAQhHK5WCgAAAABJRU5ErkJggg==',
};

describe('decodePng', () => {
  it('reads RGB, palette with transparency, grey with alpha and RGBA images of another encoder', () => {
    const rgb = decodePng(fromBase64(PILLOW.rgb))!;
    expect([rgb.width, rgb.height]).toEqual([5, 3]);
    for (let y = 0; y < 3; y += 1) for (let x = 0; x < 5; x += 1) expect(pixel(rgb, x, y)).toEqual([x * 50, y * 100, (x * y * 30) % 256, 255]);
    const palette = decodePng(fromBase64(PILLOW.palette))!;
    expect([0, 1, 2].map((x) => pixel(palette, x, 0))).toEqual([[255, 0, 0, 255], [0, 255, 0, 128], [0, 0, 255, 0]]);
    expect(pixel(palette, 0, 1)).toEqual([0, 0, 255, 0]);
    const grey = decodePng(fromBase64(PILLOW.greyAlpha))!;
    expect([pixel(grey, 0, 0), pixel(grey, 1, 0), pixel(grey, 0, 1), pixel(grey, 1, 1)]).toEqual([[10, 10, 10, 255], [20, 20, 20, 0], [30, 30, 30, 128], [40, 40, 40, 64]]);
    const rgba = decodePng(fromBase64(PILLOW.rgba))!;
    expect([pixel(rgba, 0, 3), pixel(rgba, 1, 3), pixel(rgba, 2, 0), pixel(rgba, 3, 0)]).toEqual([[0, 0, 0, 0], [200, 30, 40, 255], [200, 30, 40, 255], [0, 0, 0, 0]]);
  });

  it('answers null for what it does not read, and for an image above the pixel bound', () => {
    const good = fromBase64(PILLOW.rgb);
    const sixteenBits = good.slice();
    sixteenBits[24] = 16;
    const huge = good.slice();
    new DataView(huge.buffer).setUint32(16, MAX_PIXELS);
    new DataView(huge.buffer).setUint32(20, 2);
    for (const bytes of [new Uint8Array(), Uint8Array.from([1, 2, 3]), good.subarray(0, 40), sixteenBits, huge]) expect(decodePng(bytes)).toBeNull();
    expect(pngSize(huge)).toEqual({ width: MAX_PIXELS, height: 2 });
  });

  it('never throws on damaged bytes: it answers null or an image of the declared size', () => {
    let seed = 12345;
    const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
    for (const source of Object.values(PILLOW).map(fromBase64)) {
      for (let k = 0; k < 300; k += 1) {
        const bytes = source.slice(0, random() < 0.2 ? Math.floor(random() * source.length) : source.length);
        for (let n = 1 + Math.floor(random() * 4); n > 0; n -= 1) bytes[Math.floor(random() * bytes.length)] = Math.floor(random() * 256);
        const image = decodePng(bytes);
        if (image) expect(image.pixels.length).toBe(image.width * image.height * 4);
      }
    }
  });
});

describe('encodePng and fitInto', () => {
  it('writes what it reads back', () => {
    const image = { width: 3, height: 2, pixels: Uint8Array.from({ length: 24 }, (_, i) => (i * 37) % 256) };
    expect(decodePng(encodePng(image))).toEqual(image);
  });

  it('fits a logo inside the slot, centred with its proportions, on a transparent ground', () => {
    const red = { width: 4, height: 2, pixels: Uint8Array.from({ length: 32 }, (_, i) => [200, 10, 20, 255][i % 4]) };
    const slot = fitInto(10, 10, red);
    // 4 × 2 fitted in 10 × 10 is 10 × 5, rows 2 to 6
    expect(pixel(slot, 0, 0)).toEqual([0, 0, 0, 0]);
    expect(pixel(slot, 0, 1)).toEqual([0, 0, 0, 0]);
    expect(pixel(slot, 0, 2)).toEqual([200, 10, 20, 255]);
    expect(pixel(slot, 9, 6)).toEqual([200, 10, 20, 255]);
    expect(pixel(slot, 5, 7)).toEqual([0, 0, 0, 0]);
    // a large logo is averaged down
    const striped = { width: 20, height: 20, pixels: Uint8Array.from({ length: 1600 }, (_, i) => ((i >> 2) % 2 ? [0, 0, 0, 255] : [200, 200, 200, 255])[i % 4]) };
    expect(pixel(fitInto(10, 10, striped), 4, 4)).toEqual([100, 100, 100, 255]);
    expect(fitInto(3, 2, null).pixels.every((v) => v === 0)).toBe(true);
  });
});
