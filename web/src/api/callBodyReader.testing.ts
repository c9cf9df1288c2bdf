// Test support: reads a call body as the hosts do, to see what a page sent.
import { binaryCallType, type CallBody } from './transport';

/** The arguments a call body carries; byte members as Uint8Array, lists of them as arrays, members of list objects back in their objects. */
export function readCallBody(body: CallBody, type: string): Record<string, unknown> {
  if (type !== binaryCallType) return JSON.parse(body as string) as Record<string, unknown>;
  const bytes = body as Uint8Array;
  const numbers = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const decoder = new TextDecoder();
  let at = 0;
  const number = () => {
    at += 4;
    return numbers.getUint32(at - 4, true);
  };
  const take = (length: number) => {
    at += length;
    return bytes.subarray(at - length, at);
  };
  const args = JSON.parse(decoder.decode(take(number()))) as Record<string, unknown>;
  const members: { name: string; list: boolean; lengths: number[] }[] = [];
  for (let count = number(); count > 0; count--) {
    const name = decoder.decode(take(number()));
    const flags = number();
    const lengths = Array.from({ length: flags & 0x7fff_ffff }, () => number());
    members.push({ name, list: flags >= 0x8000_0000, lengths });
  }
  for (const { name, list, lengths } of members) {
    const values = lengths.map((length) => Uint8Array.from(take(length)));
    const nested = /^(.*)\[\]\.(.*)$/.exec(name);
    if (nested && list) {
      // "files[].bytes": the member `bytes` of each object of the list `files`.
      const objects = args[nested[1]] as Record<string, unknown>[];
      if (objects.length !== values.length) throw new Error(`${name}: ${values.length} byte strings for ${objects.length} objects`);
      objects.forEach((object, i) => (object[nested[2]] = values[i]));
    } else args[name] = list ? values : values[0];
  }
  if (at !== bytes.length) throw new Error(`${bytes.length - at} bytes after the end`);
  return args;
}
