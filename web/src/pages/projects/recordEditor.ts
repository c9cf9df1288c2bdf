// The rules of the site and installation editor: its title, the kilometre
// point inputs, the type chips and what a save sends.

import type { ProjectRecord } from '../../api/projects';
import { writeCentres, type Centre } from '../../lib/centres';

export const POST_TYPES = ['PRS', 'PAI', 'SEI', 'CAI'] as const;

/** A kilometre point as typed: only digits, "+", "," and "." are kept. */
export const kilometrePointInput = (typed: string) => typed.replace(/[^0-9+,.]/gu, '');

/** The chips offered: the four types, and a stored value outside them as a fifth. */
export function typeChips(stored: string | undefined): string[] {
  const chips: string[] = [...POST_TYPES];
  if (stored && !chips.includes(stored)) chips.push(stored);
  return chips;
}

/** A chip chosen: selected, or cleared when it was already the type. */
export const chooseType = (current: string | undefined, chip: string) => (current === chip ? '' : chip);

export function siteName(records: readonly ProjectRecord[], id: string | null): string | undefined {
  return id ? records.find((record) => record.kind === 'site' && record.id === id)?.fields.name : undefined;
}

export function editorTitle(record: ProjectRecord, records: readonly ProjectRecord[]): { title: string; subtitle: string } {
  if (record.kind === 'installation') {
    const subtitle = [(record.fields.name ?? '').trim(), siteName(records, record.parentId) ?? 'Sans base de rattachement'].filter(Boolean).join(' · ');
    return { title: record.id ? 'Modifier le poste' : 'Nouveau poste', subtitle };
  }
  return { title: `${record.id ? 'Modifier' : 'Ajouter'} · Base`, subtitle: (record.fields.name ?? '').trim() };
}

/** A move to another site (or to none): the equipment link goes. */
export const moveToSite = (record: ProjectRecord, parentId: string | null): ProjectRecord => ({ ...record, parentId, equipmentId: null });

export const freshCentre = (): Centre => ({ id: crypto.randomUUID().slice(0, 8), name: '', pk: '', from: '', to: '' });

/** The record to send with its centres written, or the refusal of the editor before any call. */
export function recordToSave(record: ProjectRecord, centres: readonly Centre[] | undefined): ProjectRecord | { refusal: string } {
  if (!(record.fields.name ?? '').trim()) return { refusal: 'Renseignez la désignation.' };
  if (record.kind !== 'installation' || centres === undefined) return record;
  const stored = writeCentres(centres);
  if (stored.length > 4000) return { refusal: 'Trop de centres pour ce poste : retirez-en quelques-uns ou raccourcissez leurs noms.' };
  return { ...record, fields: { ...record.fields, centres: stored } };
}
