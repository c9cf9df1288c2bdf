// What the pages of a project's folders load alike: a list loaded at once
// and again on window events, and the project's stations with their centres.

import { useEffect, useState } from 'react';
import { PROJECT_RECORDS_CHANGED, projectsClient } from '../api/projects';

/** Calls `load` now and on each of `events`; `load` should keep its identity. */
export function useReloadOn(load: () => void, events: readonly string[]): void {
  const key = events.join(' ');
  useEffect(() => {
    load();
    const names = key.split(' ');
    for (const name of names) window.addEventListener(name, load);
    return () => {
      for (const name of names) window.removeEventListener(name, load);
    };
  }, [load, key]);
}

/** Tells the open screens that a base or poste of `projectId` was saved. */
export const announceProjectRecords = (projectId: string) => window.dispatchEvent(new CustomEvent(PROJECT_RECORDS_CHANGED, { detail: projectId }));

/** Calls `load` each time a base or poste of `projectId` is saved here; `load` should keep its identity. */
export function useProjectRecordsChanged(projectId: string, load: () => void): void {
  useEffect(() => {
    const onChanged = (event: Event) => {
      if ((event as CustomEvent<string>).detail === projectId) load();
    };
    window.addEventListener(PROJECT_RECORDS_CHANGED, onChanged);
    return () => window.removeEventListener(PROJECT_RECORDS_CHANGED, onChanged);
  }, [projectId, load]);
}

/** A station (installation) of the project with its centres. */
export type Station = { name: string; centres: string[] };

const collator = new Intl.Collator('fr', { numeric: true, sensitivity: 'base' });

/** The project's stations (installations) with their centres, in French order. */
export function stationsOf(records: Awaited<ReturnType<typeof projectsClient.records>>): Station[] {
  const stations = records
    .filter((record) => record.kind === 'installation' && record.fields.name?.trim())
    .map((record) => {
      let centres: string[] = [];
      try {
        const parsed: unknown = JSON.parse(record.fields.centres || '[]');
        if (Array.isArray(parsed)) centres = parsed.map((entry) => (entry && typeof entry === 'object' && 'n' in entry ? String(entry.n) : '')).filter(Boolean);
      } catch {
        centres = [];
      }
      return { name: record.fields.name.trim(), centres };
    });
  return stations.sort((a, b) => collator.compare(a.name, b.name));
}

/** The stations of `projectId`, none while they load or when they cannot be read. */
export function useProjectStations(projectId: string): Station[] {
  const [stations, setStations] = useState<Station[]>([]);
  useEffect(() => {
    let current = true;
    projectsClient
      .records(projectId)
      .then((records) => current && setStations(stationsOf(records)))
      .catch(() => current && setStations([]));
    return () => {
      current = false;
    };
  }, [projectId]);
  return stations;
}
