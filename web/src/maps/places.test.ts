import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, InvokeError } from '../api/transport';
import { embedKey, forgetSharedRequests, formatPosition, mapsLink, mapsWeatherClient, newSessionToken, NO_PLACE, openInMaps, parseLatLng, positionFromText } from './places';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

beforeEach(() => {
  native.mockReset();
  forgetSharedRequests();
});

describe('positions', () => {
  it.each([
    [' 48.99 , 2.56 ', { lat: 48.99, lng: 2.56 }],
    ['-0.5,-179.9', { lat: -0.5, lng: -179.9 }],
    ['90,180', { lat: 90, lng: 180 }],
    ['91,0', undefined],
    ['48,181', undefined],
    ['48.99;2.56', undefined],
    ['148.9,2.5', undefined],
    ['48.99, 2.56 x', undefined],
    ['', undefined],
  ])('parseLatLng reads "%s" as %j', (text, pair) => {
    expect(parseLatLng(text)).toEqual(pair);
  });

  it('writes six decimals without a space, and reads back what it writes and the spaced form of map links', () => {
    expect(formatPosition(48.99, 2.56)).toBe('48.990000,2.560000');
    expect(parseLatLng('48.990000,2.560000')).toEqual({ lat: 48.99, lng: 2.56 });
    expect(parseLatLng('48.990000, 2.560000')).toEqual({ lat: 48.99, lng: 2.56 });
  });

  it.each([
    ['  48.99, 2.56  ', '48.990000,2.560000'],
    ['https://www.google.com/maps/place/Gare/@48.8566,2.3522,17z/data=x', '48.856600,2.352200'],
    ['https://maps.google.com/?ll=48.1%2C-1.6&z=12', '48.100000,-1.600000'],
    ['https://www.google.com/maps/search/?api=1&QUERY=45.5,4.25', '45.500000,4.250000'],
    ['https://www.google.com/maps/dir/?api=1&destination=43.3,5.4', '43.300000,5.400000'],
    ['https://www.google.com/maps/place/x/data=!3m1!4b1!3d45.75!4d4.85', '45.750000,4.850000'],
    // forms of links carry no range limit
    ['https://x/@123.5,200.25', '123.500000,200.250000'],
    ['https://x/@48,2', undefined],
    ['ll=48.1,-1.6', undefined],
    ['91,0', undefined],
    ['Gare de Lyon', undefined],
  ])('positionFromText reads "%s" as %s', (text, position) => {
    expect(positionFromText(text)).toBe(position);
  });
});

describe('Google Maps links', () => {
  it.each([
    ['48.990000,2.560000', '', false, 'https://www.google.com/maps/search/?api=1&query=48.99%2C2.56'],
    ['48.990000,2.560000', 'Vémars', true, 'https://www.google.com/maps/dir/?api=1&destination=48.99%2C2.56'],
    ['', '  12 rue de la Gare, Vémars & co ', false, 'https://www.google.com/maps/search/?api=1&query=12%20rue%20de%20la%20Gare%2C%20V%C3%A9mars%20%26%20co'],
    ['not a position', '', false, undefined],
    ['', '   ', true, undefined],
  ])('position "%s", address "%s", directions %s', (position, address, directions, link) => {
    expect(mapsLink(position, address, directions)).toBe(link);
  });

  it.each<[string, string, () => Promise<unknown>, string | null, boolean]>([
    ['opens the link through maps_open', '48.5,2.25', async () => null, null, true],
    ['says what to fill in without a place, calling nothing', '', async () => null, NO_PLACE, false],
    [
      'gives the refusal with the link to open by hand',
      '48.5,2.25',
      () => Promise.reject(new InvokeError('Ouverture de Google Maps impossible.', 'Validation')),
      'Ouverture de Google Maps impossible. Aucun navigateur n’a pu être ouvert depuis Corvantile Studio : copiez ce lien dans votre navigateur : https://www.google.com/maps/dir/?api=1&destination=48.5%2C2.25',
      true,
    ],
  ])('%s', async (_, position, answer, said, called) => {
    native.mockImplementation(answer);
    expect(await openInMaps(position, '', true)).toBe(said);
    expect(native.mock.calls).toEqual(called ? [['maps_open', { url: 'https://www.google.com/maps/dir/?api=1&destination=48.5%2C2.25' }]] : []);
  });
});

describe('shared requests', () => {
  it('asks the embed key once, gives null on a failure or an empty key, and asks again after it', async () => {
    native.mockRejectedValueOnce(new Error('hors ligne')).mockResolvedValueOnce('').mockResolvedValue('clé-1');
    expect(await Promise.all([embedKey(), embedKey()])).toEqual([null, null]);
    expect(await embedKey()).toBeNull();
    expect(await embedKey()).toBe('clé-1');
    expect(await embedKey()).toBe('clé-1');
    expect(native).toHaveBeenCalledTimes(3);
  });

  it('shares one location request, forgets a failed one, and starts anew on refresh', async () => {
    native.mockRejectedValueOnce(new Error('refusée')).mockResolvedValueOnce({ lat: 1, lng: 2, accuracy: 30 }).mockResolvedValue({ lat: 3, lng: 4, accuracy: 5 });
    const [first, second] = [mapsWeatherClient.locate(), mapsWeatherClient.locate()];
    await expect(first).rejects.toThrow('refusée');
    await expect(second).rejects.toThrow('refusée');
    expect(await mapsWeatherClient.locate()).toEqual({ lat: 1, lng: 2, accuracy: 30 });
    expect(await mapsWeatherClient.locate()).toEqual({ lat: 1, lng: 2, accuracy: 30 });
    expect(await mapsWeatherClient.locate(true)).toEqual({ lat: 3, lng: 4, accuracy: 5 });
    expect(native.mock.calls).toEqual([['maps_locate'], ['maps_locate'], ['maps_locate']]);
  });

  it('makes session tokens of at most 64 letters, digits and hyphens, fresh each time', () => {
    const tokens = [newSessionToken(), newSessionToken()];
    for (const token of tokens) expect(token).toMatch(/^[A-Za-z0-9-]{1,64}$/);
    expect(tokens[0]).not.toBe(tokens[1]);
    // without randomUUID: the time, a hyphen and the random fraction's digits (its point removed)
    vi.stubGlobal('crypto', {});
    expect(newSessionToken()).toMatch(/^\d+-[0-9e-]+$/);
    vi.unstubAllGlobals();
  });
});
